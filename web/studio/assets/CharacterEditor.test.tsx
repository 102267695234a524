// The character editor and the two generation dialogs against the fake maker's server, with the
// real stores: saving and renaming, the reminder, slot and voice generation starts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import { useModels } from "../../tests/fakes/proxy/hostedRig";
import { STUDIO_MEDIA_MODELS } from "../../tests/fakes/proxy/studioMedia";
import { cacheFlow } from "../../tests/support/studioGenRig";
import {
  activeStudio,
  openSecondProject,
  signIn,
  storyPage,
  studioFake,
  fakeMakerForFile,
} from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { newCharacter, newVoice } from "../model/studioMakers";
import { useStudioStore } from "../studioStore";
import { AssetGenerateDialog } from "./AssetGenerateDialog";
import { CharacterEditor } from "./CharacterEditor";
import {
  designVoice,
  rebuildPicturePrompt,
  resetEditorReminderForTests,
  str,
} from "./characterSave";
import { SlotGenerateDialog } from "./SlotGenerateDialog";

const maker = fakeMakerForFile();

const VIEW_PRESETS = [
  { id: 21, name: "正侧背", description: "三视图", category: "view" },
  { id: 22, name: "四分之三", description: "", category: "view" },
];

async function page(studio: Record<string, unknown>) {
  storyPage(maker(), studio);
  await signIn(maker());
  // eslint-disable-next-line react-hooks/rules-of-hooks -- useModels sets the fake catalogue; it is no React hook
  useModels(STUDIO_MEDIA_MODELS as never, [
    { id: "runninghub", name: "RunningHub", mediaTypes: ["audio"], proxy: true } as never,
  ]);
  const skills = (list: object[]) => [
    { code: "g", label: "技能", selection: "multi", skills: list },
  ];
  cacheFlow([
    {
      key: "assets_character",
      skillGroups: skills([{ id: 31, name: "立绘规范", category: "pose", default: true }]) as never,
      models: [{ id: "seedream-asset", name: "资产出图", mediaType: "image" }],
    },
    {
      key: "assets_character_views",
      skillGroups: skills([...VIEW_PRESETS.slice(1), { id: 32, name: "纯白背景" }]) as never,
      models: [{ id: "seedream-asset", name: "资产出图", mediaType: "image", default: true }],
    },
    {
      key: "assets_voice",
      models: [
        { id: "rh-voice-design", name: "音色设计", mediaType: "audio", default: true },
        { id: "rh-voice-clone", name: "音色克隆", mediaType: "audio" },
      ],
    },
  ]);
  resetEditorReminderForTests();
}

const toast = () => useAppStore.getState().toast;
const insertChainAtLoad = useAppStore.getState().insertChain;
/** The studio record of one project, open or not. */
const studioOf = (id: string) =>
  useAppStore.getState().projects.find((p) => p.id === id)!.studio as ReturnType<
    typeof activeStudio
  >;
const character = (over: Record<string, unknown> = {}) => ({
  ...newCharacter("小明"),
  id: "xm",
  ...over,
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  // a test may give the canvas a chain maker of its own; the next one starts from the real one
  useAppStore.setState({ insertChain: insertChainAtLoad });
});

describe("saving a character", () => {
  beforeEach(() => page({}));

  it("refuses a blank name, then creates the character with its description and profile group", async () => {
    const onClose = vi.fn();
    render(<CharacterEditor creating onClose={onClose} />);
    expect(screen.getByText("新增角色")).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("角色名"), { target: { value: "  " } });
    fireEvent.click(screen.getByRole("button", { name: "创建角色" }));
    expect(toast()).toBe("请先填写角色名");
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText("角色名"), { target: { value: "  老陈 " } });
    fireEvent.change(screen.getByLabelText("身份"), { target: { value: "茶餐厅老板" } });
    fireEvent.change(screen.getByLabelText("提示词"), { target: { value: "微胖，围裙" } });
    fireEvent.click(screen.getByRole("button", { name: "创建角色" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [made] = activeStudio().assets.characters;
    expect(made).toMatchObject({ name: "老陈", description: "茶餐厅老板" });
    expect(made.promptHistory.map((h) => [h.source, h.text])).toEqual([["manual", "微胖，围裙"]]);
    expect(toast()).toBe("已创建角色「老陈」并生成槽位组");
    const canvas = useAppStore.getState().getActiveCanvas()!;
    expect(canvas.groups.find((g) => g.id === made.groupId)?.name).toBe("老陈 · 角色档案");
    expect(canvas.nodes.map((n) => n.title)).toEqual([
      "老陈 · 主形象",
      "老陈 · 多视图",
      "老陈 · 换装",
    ]);
  });

  it.each([
    ["the appearance", { appearance: "短发", identity: "学生", description: "旧" }, "短发"],
    ["else the identity", { identity: "学生", description: "旧" }, "学生"],
    ["else the stored description", { description: "旧" }, "旧"],
    ["else the profile line", { gender: "男", age: "17" }, "小明，男性，17岁"],
  ])("a saved character's description is %s", async (_, fields, description) => {
    await page({ assets: { characters: [character(fields)] } });
    render(<CharacterEditor characterId="xm" onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "保存档案" }));
    await waitFor(() => expect(toast()).toBe("角色档案已保存"));
    expect(activeStudio().assets.characters[0].description).toBe(description);
    // the prompt was not touched, so no history entry
    expect(activeStudio().assets.characters[0].promptHistory).toEqual([]);
  });

  it("clamps the stage fields when they lose focus", async () => {
    await page({ assets: { characters: [character()] } });
    render(<CharacterEditor characterId="xm" onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "+ 添加阶段" }));
    const from = screen.getByLabelText("从第几集");
    const to = screen.getByLabelText("到第几集");
    fireEvent.change(from, { target: { value: "0" } });
    fireEvent.blur(from);
    fireEvent.change(to, { target: { value: "-4" } });
    fireEvent.blur(to);
    expect(activeStudio().assets.characters[0].stageAppearances[0]).toMatchObject({
      episodeFrom: 1,
      episodeTo: 1,
    });
  });
});

describe("the slot cards", () => {
  it("show a slot's error and pictures, and a picked thumbnail becomes the slot's picture", async () => {
    await page({
      assets: {
        characters: [
          character({
            slots: {
              main: { status: "done", media: ["m1.png", "m2.png"], error: "内容审核未通过" },
            },
          }),
        ],
      },
    });
    render(<CharacterEditor characterId="xm" onClose={() => {}} />);
    const main = document.querySelector('[data-slot="main"]') as HTMLElement;
    expect(within(main).getByText("内容审核未通过")).toBeInTheDocument();
    expect(within(main).getByRole("button", { name: "重新生成" })).toBeInTheDocument();
    const thumbs = within(main).getAllByTitle("点击设为该槽位主图");
    expect(thumbs).toHaveLength(2);
    fireEvent.click(thumbs[1]);
    expect(activeStudio().assets.characters[0].slots.main).toMatchObject({
      status: "selected",
      selectedMedia: "m2.png",
    });
    expect(activeStudio().assets.characters[0].refMedia).toBe("m2.png");
  });

  it.each([
    [
      "a voice-design model lists every voice and offers the voice action",
      "rh-voice-design",
      ["未绑定音色", "甲声", "乙声"],
      true,
    ],
    [
      "a cloning model lists only voices with a recording and hides it",
      "rh-voice-clone",
      ["未绑定音色", "乙声"],
      false,
    ],
  ])("%s", async (_, audioModelId, options, action) => {
    await page({
      projectConfig: { audioModelId },
      assets: {
        characters: [character()],
        voices: [
          { ...newVoice("甲声"), id: "v1" },
          { ...newVoice("乙声", "", "", "assets/c/audio/ref.wav"), id: "v2" },
        ],
      },
    });
    render(<CharacterEditor characterId="xm" onClose={() => {}} />);
    const voice = document.querySelector('[data-slot="voice"]') as HTMLElement;
    const choice = within(voice).getByRole("combobox");
    expect(
      within(choice)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(options);
    expect(within(voice).queryByRole("button", { name: "AI 生成音色" }) !== null).toBe(action);
    fireEvent.change(choice, { target: { value: "v2" } });
    expect(toast()).toBe("已绑定角色音色");
    expect(activeStudio().assets.characters[0]).toMatchObject({ voiceId: "v2" });
  });
});

describe("a character the outline described", () => {
  it("opens showing what the outline says of it while its profile is empty", async () => {
    await page({
      outline: {
        text: "",
        logline: "",
        synopsis: "",
        characters: [{ name: "小明", role: "男主角", look: "寸头，校服", anchor: "旧书包" }],
      },
      assets: { characters: [character({ description: "男主角；寸头，校服；视觉锚点：旧书包" })] },
    });
    render(<CharacterEditor characterId="xm" onClose={() => {}} />);
    const brief = document.querySelector("[data-brief]")!;
    expect(brief).toHaveTextContent("男主角；寸头，校服；视觉锚点：旧书包");
    fireEvent.change(screen.getByLabelText("性格与背景"), { target: { value: "倔" } });
    expect(document.querySelector("[data-brief]")).toBeNull();
  });
});

describe("renaming a character used in the scripts", () => {
  const studio = () => ({
    episodes: [
      { id: "e1", index: 1, script: "小明：走吧。王小明：等等。" },
      { id: "e2", index: 2, script: "小明回头。" },
      { id: "e3", index: 3, script: "王小明独白。" },
    ],
    shots: [
      { id: "s1", episodeId: "e1", cast: ["小明", "王小明"] },
      { id: "s2", episodeId: "e1", cast: ["王小明"] },
    ],
    assets: {
      characters: [character(), { ...newCharacter("王小明"), id: "wxm" }],
      voices: [
        { ...newVoice("小明"), id: "v1" },
        { ...newVoice("王小明"), id: "v2" },
      ],
    },
  });

  it.each([
    [
      "取消",
      ["小明：走吧。王小明：等等。", "小明回头。", "王小明独白。"],
      ["小明", "王小明"],
      "角色档案已保存",
      "提醒：剧本已生成",
    ],
    [
      "确认",
      ["阿明：走吧。王小明：等等。", "阿明回头。", "王小明独白。"],
      ["阿明", "王小明"],
      "角色档案已保存，「小明」已一并更名为「阿明」",
      "改名已同步：剧本 2 处、分镜 1 个镜头、音色 1 个",
    ],
  ])("answered %s", async (answer, scripts, cast, saved, reminded) => {
    await page(studio());
    render(<CharacterEditor characterId="xm" onClose={() => {}} />);
    fireEvent.change(screen.getByLabelText("角色名"), { target: { value: "阿明" } });
    fireEvent.click(screen.getByRole("button", { name: "保存档案" }));
    const box = await screen.findByRole("alertdialog");
    expect(box).toHaveTextContent("角色改名：「小明」→「阿明」。");
    // a rename goes everywhere or nowhere: refusing it keeps the old name on the card too
    expect(box).toHaveTextContent("「取消」则保留原名「小明」。");
    expect(box).toHaveTextContent("将修改：剧本 2 处（第 1、2 集）、分镜 1 个镜头、音色 1 个");
    fireEvent.click(within(box).getByRole("button", { name: answer }));
    // the box about written scripts follows, once, and says what the rename carried
    const reminder = await screen.findByRole("alertdialog");
    await waitFor(() => expect(reminder).toHaveTextContent(reminded));
    // a box that only tells has one button
    expect(
      within(reminder)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["知道了"]);
    fireEvent.click(within(reminder).getByRole("button", { name: "知道了" }));
    await waitFor(() => expect(toast()).toBe(saved));
    const s = activeStudio();
    expect(s.assets.characters.map((c) => c.name)).toEqual([cast[0], "王小明"]);
    expect(s.episodes.map((e) => e.script)).toEqual(scripts);
    expect(s.shots[0].cast).toEqual(cast);
    expect(s.assets.voices.map((v) => v.name)).toEqual([cast[0], "王小明"]);
  });

  it.each([
    ["取消", "小明", "小明：走吧。王小明：等等。"],
    ["确认", "阿明", "阿明：走吧。王小明：等等。"],
  ])("closed with × after a new name is typed, asks first: %s", async (answer, name, script) => {
    await page(studio());
    const closed = vi.fn();
    render(<CharacterEditor characterId="xm" onClose={closed} />);
    fireEvent.change(screen.getByLabelText("角色名"), { target: { value: "阿明" } });
    fireEvent.click(document.querySelector(".ui-modal-close")!);
    const box = await screen.findByRole("alertdialog");
    expect(box).toHaveTextContent("角色改名：「小明」→「阿明」。");
    expect(closed).not.toHaveBeenCalled();
    fireEvent.click(within(box).getByRole("button", { name: answer }));
    await waitFor(() => expect(closed).toHaveBeenCalled());
    const s = activeStudio();
    expect(s.assets.characters[0].name).toBe(name);
    expect(s.episodes[0].script).toBe(script);
    expect(s.shots[0].cast[0]).toBe(name);
  });

  it("carries a rename answered after another project was opened into the editor's own project only", async () => {
    await page(studio());
    const asking = useAppStore.getState().activeProjectId!;
    const closed = vi.fn();
    render(<CharacterEditor characterId="xm" onClose={closed} />);
    fireEvent.change(screen.getByLabelText("角色名"), { target: { value: "阿明" } });
    fireEvent.click(document.querySelector(".ui-modal-close")!);
    const box = await screen.findByRole("alertdialog");
    const other = openSecondProject(studio());
    fireEvent.click(within(box).getByRole("button", { name: "确认" }));
    await waitFor(() => expect(closed).toHaveBeenCalled());
    const mine = studioOf(asking);
    expect(mine.assets.characters[0].name).toBe("阿明");
    expect(mine.episodes[0].script).toBe("阿明：走吧。王小明：等等。");
    const theirs = studioOf(other);
    expect(theirs.assets.characters[0].name).toBe("小明");
    expect(theirs.episodes.map((e) => e.script)).toEqual(studio().episodes.map((e) => e.script));
    expect(theirs.shots[0].cast).toEqual(["小明", "王小明"]);
  });

  it("carries the new name to the canvas where the canvas's undo never takes it back", async () => {
    await page(studio());
    const app = () => useAppStore.getState();
    app().addNode("text", { x: 0, y: 0 });
    const id = app().selectedNodeId!;
    app().updateNode(id, { prompt: "小明推门进来" });
    const steps = app().hist.past.length;
    render(<CharacterEditor characterId="xm" onClose={() => {}} />);
    fireEvent.change(screen.getByLabelText("角色名"), { target: { value: "阿明" } });
    fireEvent.click(screen.getByRole("button", { name: "保存档案" }));
    fireEvent.click(
      within(await screen.findByRole("alertdialog")).getByRole("button", { name: "确认" }),
    );
    const reminder = await screen.findByRole("alertdialog");
    fireEvent.click(within(reminder).getByRole("button", { name: "知道了" }));
    const prompt = () =>
      app()
        .getActiveCanvas()!
        .nodes.find((n) => n.id === id)?.prompt;
    await waitFor(() => expect(prompt()).toBe("阿明推门进来"));
    // the rename is no step of the canvas: undo reaches the user's own edit and leaves the
    // node as the rename made it, saying so
    expect(app().hist.past).toHaveLength(steps);
    act(() => app().undo());
    expect(prompt()).toBe("阿明推门进来");
    expect(toast()).toContain("撤销时保留了现在的内容");
    expect(activeStudio().assets.characters[0].name).toBe("阿明");
    // so does the step that made the node: the name the studio now uses stays
    act(() => app().undo());
    expect([prompt(), app().hist.past.length]).toEqual(["阿明推门进来", steps - 2]);
  });

  it("reminds about written scripts only on the first save in a project", async () => {
    await page(studio());
    const { unmount } = render(<CharacterEditor characterId="wxm" onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "保存档案" }));
    fireEvent.click(
      within(await screen.findByRole("alertdialog")).getByRole("button", { name: "知道了" }),
    );
    await waitFor(() => expect(toast()).toBe("角色档案已保存"));
    unmount();
    act(() => useAppStore.setState({ toast: null }));
    render(<CharacterEditor characterId="wxm" onClose={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "保存档案" }));
    await waitFor(() => expect(toast()).toBe("角色档案已保存"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("the slot dialog", () => {
  it("a refused run keeps the dialog open and adds no history entry", async () => {
    await page({ assets: { characters: [character()] } });
    // the canvas takes the group but no slot node
    useAppStore.setState({ insertChain: () => ({ ids: {}, groupId: "g-x" }) });
    const onClose = vi.fn();
    const c = activeStudio().assets.characters[0];
    render(
      <SlotGenerateDialog
        character={c}
        slot={{ key: "main", label: "主形象" }}
        onClose={onClose}
      />,
    );
    await waitFor(() => expect(screen.getByLabelText("提示词")).not.toHaveValue(""), UNTIL);
    fireEvent.click(screen.getByRole("button", { name: "开始生成" }));
    await waitFor(() => expect(toast()).toBe("角色槽位节点还没建好——请回资产页重试"), UNTIL);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByText("生成 · 小明 / 主形象")).toBeInTheDocument();
    expect(activeStudio().assets.characters[0].promptHistory).toEqual([]);
  });

  it("a stored preset no longer offered gives the first one, rendered into the prompt, and stays stored", async () => {
    await page({ assets: { characters: [character({ multiviewPresetId: "99" })] } });
    const c = activeStudio().assets.characters[0];
    render(
      <SlotGenerateDialog
        character={c}
        slot={{ key: "multiview", label: "多视图" }}
        onClose={() => {}}
      />,
    );
    // the catalogue's view preset (俯拍) comes first, then the step's own
    // the presets may show before the fallback choice is made
    const first = await screen.findByRole("button", { name: "俯拍" }, UNTIL);
    await waitFor(() => expect(first).toHaveClass("on"), UNTIL);
    expect(screen.getByRole("button", { name: "四分之三" })).not.toHaveClass("on");
    expect(screen.queryByRole("button", { name: "纯白背景" })).toBeInTheDocument();
    await waitFor(() => {
      const views = studioFake(maker())
        .requests.filter((r) => r.route === "step" && r.body.stepKey === "assets_character_views")
        .map((r) => r.body.viewSkillIds);
      expect(views).toContainEqual([12]);
    }, UNTIL);
    expect(activeStudio().assets.characters[0].multiviewPresetId).toBe("99");
    fireEvent.click(screen.getByRole("button", { name: "四分之三" }));
    expect(activeStudio().assets.characters[0].multiviewPresetId).toBe("22");
  });
  it("offers the step's models of a flow configuration that arrives while it is open", async () => {
    await page({ assets: { characters: [character()] } });
    const c = activeStudio().assets.characters[0];
    render(
      <SlotGenerateDialog
        character={c}
        slot={{ key: "main", label: "主形象" }}
        onClose={() => {}}
      />,
    );
    const pick = () => screen.getByRole("combobox", { name: "模型" }) as HTMLSelectElement;
    const offered = () => [...pick().options].map((o) => o.value);
    expect(offered()).toEqual(["seedream-asset"]);
    act(() =>
      useStudioStore.setState({
        flow: {
          version: "t2",
          steps: [
            {
              key: "assets_character",
              models: [
                { id: "seedream-asset", name: "资产出图", mediaType: "image" },
                { id: "seedream-next", name: "新出图", mediaType: "image", default: true },
              ],
            },
          ],
        },
      }),
    );
    expect(offered()).toEqual(["seedream-asset", "seedream-next"]);
    expect(pick().value).toBe("seedream-next");
  });
});

describe("the ratio a picture dialog says", () => {
  it("is the project's where the model offers it, in the prompt's request and in what is sent", async () => {
    await page({
      projectConfig: { aspectRatio: "9:16" },
      assets: { characters: [character()] },
    });
    const c = activeStudio().assets.characters[0];
    render(
      <SlotGenerateDialog
        character={c}
        slot={{ key: "main", label: "主形象" }}
        onClose={() => {}}
      />,
    );
    await waitFor(() => {
      const asked = studioFake(maker()).requests.filter(
        (r) => r.route === "step" && r.body.stepKey === "assets_character",
      );
      expect(asked.at(-1)?.body.vars.aspectRatio).toBe("9:16");
    }, UNTIL);
    expect(screen.getByText(/实际发送：/)).toHaveTextContent("9:16");
  });
});

describe("the voice dialog", () => {
  it("stores the edited prompt as the voice's description and the sample line", async () => {
    await page({ assets: { voices: [{ ...newVoice("阿岚", "旧描述"), id: "v1" }] } });
    // What the dialog stores and says when it queues the run; the run itself is not this test's,
    // so the canvas builds no node that could start one (and end it with a line of its own).
    useAppStore.setState({ insertChain: () => ({ ids: {}, groupId: "g-voice" }) });
    const voice = activeStudio().assets.voices[0];
    const onClose = vi.fn();
    render(<AssetGenerateDialog group="voices" asset={voice} onClose={onClose} />);
    await waitFor(() => expect(screen.getByLabelText("模型")).toHaveValue("rh-voice-design"));
    fireEvent.change(screen.getByLabelText("音色设计提示词"), {
      target: { value: "  清冷少女音，尾音轻挑 " },
    });
    fireEvent.change(screen.getByLabelText("试听台词"), { target: { value: "今晚有雨。" } });
    fireEvent.click(screen.getByRole("button", { name: "开始生成" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled(), UNTIL);
    expect(toast()).toBe("已加入生成队列，结果会自动回填到资产卡");
    expect(activeStudio().assets.voices[0]).toMatchObject({
      description: "清冷少女音，尾音轻挑",
      sampleText: "今晚有雨。",
    });
  });
});

describe("saving over a run that landed", () => {
  it("keeps a slot result that landed after the editor was drawn", async () => {
    await page({ assets: { characters: [character({ appearance: "短发" })] } });
    render(<CharacterEditor characterId="xm" onClose={() => {}} />);
    // The run ends and the save is clicked before the editor draws again.
    useAppStore.getState().updateStudio((s) => ({
      assets: {
        ...s.assets,
        characters: s.assets.characters.map((c) =>
          c.id === "xm"
            ? {
                ...c,
                refMedia: "assets/new.png",
                slots: {
                  ...c.slots,
                  main: {
                    ...c.slots.main,
                    status: "done",
                    media: ["assets/new.png"],
                    selectedMedia: "assets/new.png",
                  },
                },
              }
            : c,
        ),
      },
    }));
    fireEvent.click(screen.getByRole("button", { name: "保存档案" }));
    await waitFor(() => expect(toast()).toBe("角色档案已保存"));
    const saved = activeStudio().assets.characters[0];
    expect(saved.slots.main).toMatchObject({ status: "done", media: ["assets/new.png"] });
    expect(saved.refMedia).toBe("assets/new.png");
    expect(saved.description).toBe("短发");
  });
});

describe("a reply that lands after another project is opened", () => {
  it("keeps the prompt of a run queued after another project was opened in the character's own project", async () => {
    await page({ assets: { characters: [character()] } });
    const asking = useAppStore.getState().activeProjectId!;
    const onClose = vi.fn();
    const c = activeStudio().assets.characters[0];
    render(
      <SlotGenerateDialog
        character={c}
        slot={{ key: "main", label: "主形象" }}
        onClose={onClose}
      />,
    );
    await waitFor(() => expect(screen.getByLabelText("提示词")).not.toHaveValue(""), UNTIL);
    // an empty prompt is assembled before the run is queued
    fireEvent.change(screen.getByLabelText("提示词"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "开始生成" }));
    const other = openSecondProject({ assets: { characters: [character()] } });
    await waitFor(() => expect(onClose).toHaveBeenCalled(), UNTIL);
    expect(studioOf(asking).assets.characters[0].promptHistory).toHaveLength(1);
    // the slot's run ends before the next test
    await waitFor(
      () => expect(studioOf(asking).assets.characters[0].slots.main.status).not.toBe("generating"),
      UNTIL,
    );
    expect(studioOf(other).assets.characters[0].promptHistory).toEqual([]);
  });

  it("writes the rebuilt picture prompt and the designed voice into the project that asked", async () => {
    await page({ assets: { characters: [character({ appearance: "短发" })] } });
    const asking = useAppStore.getState().activeProjectId!;
    const xm = activeStudio().assets.characters[0];
    const rebuilt = rebuildPicturePrompt(xm, () => {});
    const other = openSecondProject({ assets: { characters: [character()] } });
    await rebuilt;
    useAppStore.getState().openProject(asking);
    const designed = designVoice(xm, () => {});
    useAppStore.getState().openProject(other);
    await designed;
    const mine = studioOf(asking);
    expect(str(mine.assets.characters[0].imagePrompt)).not.toBe("");
    expect(mine.assets.voices).toHaveLength(1);
    expect(mine.assets.characters[0].voiceId).toBe(mine.assets.voices[0].id);
    const theirs = studioOf(other);
    expect(str(theirs.assets.characters[0].imagePrompt)).toBe("");
    expect(theirs.assets.voices).toHaveLength(0);
    expect(theirs.assets.characters[0].voiceId ?? null).toBeNull();
  });
});
