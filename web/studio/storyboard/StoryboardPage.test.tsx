// The storyboard tab on the real stores and the fake maker's server: applying a preview, the
// ratio dialog, card edits and their character ids, merging, the log, ref mode and the repair.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useAppStore } from "../../canvas/model/appStore";
import {
  activeStudio,
  featureCalls,
  signIn,
  storyPage,
  studioFake,
  fakeMakerForFile,
} from "../../tests/support/storyRig";
import { UNTIL } from "../../tests/waits";
import { newCharacter } from "../model/studioMakers";
import { newShot } from "../model/shotRepair";
import { useStudioStore, type DebugLogEntry } from "../studioStore";
import { ShotCard, type ShotCardProps } from "./ShotCard";
import { StoryboardPage } from "./StoryboardPage";

const maker = fakeMakerForFile();
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const SCRIPT = "【场景 1】警局 夜\n林夏：我回来了。\n周野翻着卷宗。";
const lin = { ...newCharacter("林夏"), id: "lin" };
const zhou = { ...newCharacter("周野"), id: "zhou" };
const shot = (
  id: string,
  index: number,
  fields: Record<string, unknown> = {},
  episodeId = "e1",
) => ({
  ...newShot({ episodeId, index, description: `第${index}镜`, duration: 6, ...fields }),
  id,
});

async function page(studio: Record<string, unknown> = {}) {
  storyPage(maker(), {
    projectConfig: { aspectRatio: "16:9" },
    episodes: [
      { id: "e1", index: 1, title: "归来", synopsis: "", script: SCRIPT, status: "done" },
      { id: "e2", index: 2, title: "旧案", synopsis: "", script: "x", status: "done" },
    ],
    assets: {
      characters: [lin, zhou],
      scenes: [{ id: "s1", name: "警局", description: "" }],
      props: ["红伞", "旧卷宗", "手电"].map((name, i) => ({
        id: `p${i + 1}`,
        name,
        description: "",
      })),
    },
    ...studio,
  });
  await signIn(maker());
  useStudioStore.setState({ currentEpisodeId: "e1", debugLogEnabled: true });
  return render(<StoryboardPage episodeId="e1" />);
}
const toast = () => useAppStore.getState().toast;
const shotsOf = (episodeId: string) =>
  activeStudio()
    .shots.filter((s) => s.episodeId === episodeId)
    .sort((a, b) => a.index - b.index);
const card = (number: string) => document.querySelector(`[data-shot="${number}"]`) as HTMLElement;
const setPreview = (rows: Record<string, unknown>[]) =>
  act(() =>
    useStudioStore
      .getState()
      .setAiResult({ feature: "storyboard", text: JSON.stringify({ shots: rows }) }),
  );

describe("the preview", () => {
  it("12 rows applied over 10 shots leave exactly 12 of that episode; other episodes untouched", async () => {
    const ten = Array.from({ length: 10 }, (_, i) => shot(`old${i}`, i + 1));
    const other = shot("keep", 1, {}, "e2");
    await page({ shots: [...ten, other] });
    const before = activeStudio().shots.find((s) => s.id === "keep");
    setPreview(
      Array.from({ length: 12 }, (_, i) => ({
        no: i + 1,
        desc: `新${i + 1}`,
        scene: i === 0 ? "海边" : "警局",
        characters: i === 1 ? ["林夏", "周"] : [],
        dialogue: i === 1 ? "林夏：走" : "",
        duration: 5,
      })),
    );
    expect(screen.getByText("AI 拆分出 12 个镜头，确认无误后应用")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "应用分镜" }));
    expect(toast()).toBe("已拆分 12 个镜头");
    const shots = shotsOf("e1");
    expect(shots.map((s) => s.index)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(shots.some((s) => s.id.startsWith("old"))).toBe(false);
    expect(shots[1]).toMatchObject({
      sceneId: "s1",
      cast: ["林夏", "周"],
      charIds: ["lin", "zhou"],
    });
    expect(shots[1].utterances[0]).toMatchObject({ speakerId: "lin", text: "走" });
    expect(shots[0].sceneId).toBeNull();
    expect(activeStudio().shots.find((s) => s.id === "keep")).toBe(before);
    expect(activeStudio().stepDone.storyboard).toBe(true);
    expect(useStudioStore.getState().aiResult).toBeNull();
    expect(
      within(card("S01")).getByText("场景「海边」未匹配到资产，请在上方场景下拉手动选择"),
    ).toBeInTheDocument();
  });

  it("a split's preview waits in the episode's record: a new page (a restart) shows it, 放弃 drops it", async () => {
    const first = await page();
    const { setPreview: keep } = await import("./storyboardSplit");
    const projectId = useAppStore.getState().activeProjectId;
    act(() =>
      keep([{ no: 1, desc: "雨夜街口", scene: "警局", duration: 5 }] as never, {
        projectId,
        episodeId: "e1",
      }),
    );
    expect(activeStudio().episodes[0].shotsReply).toMatch(/雨夜街口/);
    first.unmount();
    act(() => useStudioStore.getState().setAiResult(null));
    render(<StoryboardPage episodeId="e1" />);
    expect(screen.getByText("AI 拆分出 1 个镜头，确认无误后应用")).toBeInTheDocument();
    // another episode's page does not show it
    expect(activeStudio().episodes[1].shotsReply).toBeUndefined();
    fireEvent.click(screen.getByRole("button", { name: "放弃" }));
    expect(activeStudio().episodes[0].shotsReply).toBeUndefined();
    expect(screen.queryByText("AI 拆分出 1 个镜头，确认无误后应用")).toBeNull();
  });

  it("with stored shots the page offers a new split and the film step, and takes both away", async () => {
    const view = await page({ shots: [shot("a", 1)] });
    const store = () => useStudioStore.getState();
    expect(store().mainAction).toMatchObject({ feature: "storyboard", label: "重新拆分镜头" });
    expect(store().headActions.map((a) => [a.key, a.label, a.primary])).toEqual([
      ["next-film", "下一步 → 成片", true],
    ]);
    act(() => store().headActions[0].onClick());
    expect(store().activeTab).toBe("film");
    view.unmount();
    expect([store().mainAction, store().headActions]).toEqual([null, []]);
  });

  it("an unreadable preview says so and shows the stored shots", async () => {
    await page({ shots: [shot("a", 1)] });
    act(() =>
      useStudioStore.getState().setAiResult({ feature: "storyboard", text: '{"shots": []}' }),
    );
    expect(
      screen.getByText("AI 返回的内容无法解析，请点「从剧本生成分镜」重试"),
    ).toBeInTheDocument();
    expect(card("S01")).toBeTruthy();
  });

  it("a ratio outside the batch ratios asks, with 9:16 chosen first; the answer goes only into the context", async () => {
    await page({ projectConfig: { aspectRatio: "21:9" } });
    fireEvent.click(screen.getByRole("button", { name: "从剧本生成分镜 →" }));
    const dialog = screen.getByRole("dialog", { name: "本批画幅" });
    expect(within(dialog).getByRole("button", { name: "9:16" })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "确定" }));
    await screen.findByText(/^AI 拆分出 2 个镜头/, {}, UNTIL);
    expect(String(featureCalls(maker(), "storyboard_s1")[0].context["项目设定"])).toMatch(
      /^画面比例 9:16；/,
    );
    expect(activeStudio().projectConfig.aspectRatio).toBe("21:9");
  });

  it("merging the second preview row keeps the first row's cast and joins the descriptions", async () => {
    await page();
    setPreview([
      { no: 1, desc: "甲", characters: ["林夏"], dialogue: "林夏：走", duration: 4 },
      {
        no: 2,
        desc: "乙",
        characters: ["周野"],
        dialogue: "周野：好",
        duration: 70,
        durationReason: "长",
      },
      { no: 3, desc: "丙", characters: ["周野"], duration: 6 },
    ]);
    fireEvent.click(within(card("S02")).getByRole("button", { name: "合并到上一镜" }));
    expect(toast()).toBe("S02 已合并到上一镜");
    const rows = JSON.parse(useStudioStore.getState().aiResult!.text).shots;
    expect(rows.map((r: { no: number }) => r.no)).toEqual([1, 2]);
    expect(rows[0]).toMatchObject({
      desc: "甲；乙",
      dialogue: "林夏：走；周野：好",
      duration: 74,
      cast: ["林夏"],
      durationReason: "长",
    });
  });
});

describe("stored shots", () => {
  it("cast edits carry the character ids; a third prop is refused", async () => {
    await page({
      shots: [
        shot("a", 1, { cast: ["林夏", "周野"], charIds: ["lin", "zhou"], propIds: ["p1", "p2"] }),
        shot("b", 2, { description: "周野看着@林夏", cast: [], charIds: ["x"] }),
      ],
    });
    const a = () => activeStudio().shots.find((s) => s.id === "a")!;
    fireEvent.click(within(card("S01")).getByRole("button", { name: /^林夏/ }));
    expect(a()).toMatchObject({ cast: ["周野"], charIds: ["zhou"] });
    fireEvent.change(within(card("S01")).getByLabelText("S01 加角色"), {
      target: { value: "林夏" },
    });
    expect(a()).toMatchObject({ cast: ["周野", "林夏"], charIds: ["zhou", "lin"] });
    fireEvent.change(within(card("S01")).getByLabelText("S01 + 引用道具…"), {
      target: { value: "p3" },
    });
    expect(toast()).toBe("每个镜头最多引用 2 个道具（参考图额度有限）");
    expect(a().propIds).toEqual(["p1", "p2"]);
    fireEvent.click(within(card("S01")).getByRole("button", { name: "红伞" }));
    expect(a().propIds).toEqual(["p2"]);
    expect(within(card("S02")).getByText(/未标注（描述中出现了 林夏、周野）/)).toBeInTheDocument();
    fireEvent.click(within(card("S02")).getByRole("button", { name: "一键标注" }));
    expect(activeStudio().shots.find((s) => s.id === "b")).toMatchObject({
      cast: ["林夏", "周野"],
      charIds: ["lin", "zhou"],
    });
  });

  it("a preview row's cast and props are tags with nothing to pick; a deleted prop is not drawn", async () => {
    await page({ shots: [shot("a", 1, { cast: ["周野"], propIds: ["p1", "gone"] })] });
    const stored = within(card("S01"));
    expect(stored.getByRole("button", { name: "红伞" })).toBeInTheDocument();
    expect(stored.queryByText("gone")).toBeNull();
    setPreview([{ shot_no: 1, desc: "林夏撑伞", cast: ["林夏", "路人"], props: ["红伞"] }]);
    const row = within(card("S01"));
    expect(row.queryAllByRole("button", { name: /林夏|路人|红伞/ })).toEqual([]);
    expect(row.getByText("路人").closest(".sb-cast")).toHaveClass("missing");
    expect(row.getByText("红伞")).toHaveAttribute("title", "按名自动匹配道具资产");
    expect(row.queryByLabelText("S01 加角色")).toBeNull();
    expect(row.queryByLabelText("S01 + 引用道具…")).toBeNull();
  });

  it("an edit renders its own card only", async () => {
    const counts = new Map<string, number>();
    const memo = ShotCard as unknown as { type: (p: ShotCardProps) => unknown };
    const real = memo.type;
    memo.type = function Counted(p: ShotCardProps) {
      const id = p.row.shot?.id ?? "";
      counts.set(id, (counts.get(id) ?? 0) + 1);
      return real(p);
    };
    try {
      await page({ shots: Array.from({ length: 5 }, (_, i) => shot(`s${i}`, i + 1)) });
      // The second edit works on a record rebuilt by the first.
      for (const [number, id, value] of [
        ["S03", "s2", "8"],
        ["S05", "s4", "9"],
        ["S03", "s2", "7"],
      ]) {
        counts.clear();
        fireEvent.change(within(card(number)).getByLabelText(`${number} 时长`), {
          target: { value },
        });
        expect(activeStudio().shots.find((s) => s.id === id)!.duration).toBe(Number(value));
        expect([...counts.entries()]).toEqual([[id, 1]]);
      }
    } finally {
      memo.type = real;
    }
  });

  it("a stored shot out of range is merged into the one before; the episode renumbered", async () => {
    await page({
      shots: [
        shot("a", 1, {
          utterances: [{ kind: "line", speakerId: null, speaker: "", text: "一" }],
          durationReason: "甲",
        }),
        shot("b", 2, {
          duration: 70,
          description: "乙",
          durationReason: "乙因",
          fields: { mood: "急" },
        }),
        shot("c", 3),
      ],
    });
    expect(within(card("S01")).queryByRole("button", { name: "合并到上一镜" })).toBeNull();
    fireEvent.click(within(card("S02")).getByRole("button", { name: "合并到上一镜" }));
    expect(toast()).toBe("S02 已合并到上一镜");
    const shots = shotsOf("e1");
    expect(shots.map((s) => [s.id, s.index])).toEqual([
      ["a", 1],
      ["c", 2],
    ]);
    expect(shots[0]).toMatchObject({
      description: "第1镜；乙",
      duration: 76,
      durationReason: "甲；乙因",
      fields: { mood: "急" },
    });
  });

  it("in ref mode the bar has no frame batch and the video set is every shot", async () => {
    await page({
      projectConfig: { aspectRatio: "16:9", gen_mode: "ref" },
      shots: [shot("a", 1), shot("b", 2)],
    });
    expect(screen.queryByRole("button", { name: /^出图（/ })).toBeNull();
    expect(screen.getByRole("button", { name: "生成视频（2）" })).toHaveAttribute(
      "title",
      "用资产参考生成视频",
    );
    expect(within(card("S01")).queryByRole("button", { name: "出图" })).toBeNull();
    expect(within(card("S01")).getByRole("button", { name: "生成视频" })).toBeEnabled();
  });

  it("outside ref mode the video set is the shots with a first frame", async () => {
    await page({ shots: [shot("a", 1), { ...shot("b", 2), refs: ["assets/c/f.png"] }] });
    expect(screen.getByRole("button", { name: "出图（2）" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "生成视频（1）" })).toHaveAttribute(
      "title",
      "用已出的首帧生成视频",
    );
    expect(within(card("S01")).getByRole("button", { name: "生成视频" })).toBeDisabled();
  });

  it("the one-time repair clears stub frame prompts and fills character ids and casts", async () => {
    await page({
      shots: [
        shot("a", 1, { framePrompt: " 参照：林夏 ", cast: ["林夏", "周"] }),
        shot("b", 2, {
          description: "雨夜",
          utterances: [{ kind: "line", speakerId: null, speaker: "周野", text: "十年了" }],
        }),
        shot("c", 3, { framePrompt: `参照：${"长".repeat(60)}`, cast: ["林夏"], charIds: ["lin"] }),
      ],
    });
    const [a, b, c] = shotsOf("e1");
    expect(a).toMatchObject({ framePrompt: "", charIds: ["lin", "zhou"] });
    expect(b).toMatchObject({ cast: ["周野"], charIds: ["zhou"] });
    expect(c.framePrompt).toMatch(/^参照：长/);
  });

  it.each([
    ["a frame", [], "出图"],
    ["a video", ["assets/f.png"], "生成视频"],
  ])("a failed shot shows why %s failed and what to press", async (_, refs, button) => {
    await page({
      shots: [
        { ...shot("a", 1), status: "failed", refs, error: "火山引擎 连接失败（ECONNRESET）" },
      ],
    });
    const why = within(card("S01")).getByRole("alert");
    expect(why).toHaveTextContent("失败原因：火山引擎 连接失败（ECONNRESET）");
    expect(why).toHaveTextContent(`点「${button}」重试`);
  });

  it.each([
    ["取消", false],
    ["确认", true],
  ])("出图 on a shot with no cast asks in the page's own box: %s", async (answer, opened) => {
    const asked = vi.spyOn(window, "confirm");
    // a cast the user emptied, so that the page's repair leaves it empty
    await page({
      shots: [{ ...shot("a", 1, { description: "林夏推门" }), cast: [], castEdited: true }],
    });
    fireEvent.click(within(card("S01")).getByRole("button", { name: "出图" }));
    const box = await screen.findByRole("alertdialog");
    expect(box).toHaveTextContent("林夏");
    fireEvent.click(within(box).getByRole("button", { name: answer }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    // the frame's dialog opens after the box has closed, so a yes is waited for
    if (opened) await screen.findByRole("button", { name: "开始出图" });
    else expect(screen.queryByRole("button", { name: "开始出图" })).toBeNull();
    expect(asked).not.toHaveBeenCalled();
  });

  it("opening a frame puts every picked slot picture first on its node, as runs read it", async () => {
    const picked = {
      ...lin,
      slots: {
        ...lin.slots,
        main: {
          status: "selected",
          media: ["assets/a.png", "assets/b.png"],
          selectedMedia: "assets/b.png",
          nodeId: "main-node",
          error: null,
        },
      },
    };
    await page({
      assets: { characters: [picked, zhou] },
      shots: [shot("a", 1, { cast: ["林夏"], charIds: ["lin"] })],
    });
    act(() =>
      useAppStore.setState((s) => ({
        projects: s.projects.map((p) =>
          p.id !== s.activeProjectId
            ? p
            : {
                ...p,
                canvases: p.canvases.map((c) =>
                  c.id !== p.activeCanvasId
                    ? c
                    : {
                        ...c,
                        nodes: [
                          ...c.nodes,
                          {
                            ...c.nodes[0],
                            id: "main-node",
                            type: "image",
                            output: ["assets/a.png", "assets/b.png"],
                          },
                        ],
                      },
                ),
              },
        ),
      })),
    );
    fireEvent.click(within(card("S01")).getByRole("button", { name: "出图" }));
    const node = useAppStore
      .getState()
      .getActiveCanvas()!
      .nodes.find((n) => n.id === "main-node");
    expect(node?.output).toEqual(["assets/b.png", "assets/a.png"]);
  });

  it("a cast the user emptied stays empty when the page opens again", async () => {
    await page({
      shots: [shot("a", 1, { description: "林夏推门", cast: ["林夏"], charIds: ["lin"] })],
    });
    fireEvent.click(within(card("S01")).getByRole("button", { name: /^林夏/ }));
    expect(shotsOf("e1")[0]).toMatchObject({ cast: [], charIds: [] });
    cleanup();
    render(<StoryboardPage episodeId="e1" />);
    expect(shotsOf("e1")[0]).toMatchObject({ cast: [], charIds: [] });
    // the card still offers what the description shows, for the user to take
    expect(within(card("S01")).getByRole("button", { name: "一键标注" })).toBeInTheDocument();
  });

  it("a repair with nothing to mend writes nothing", async () => {
    await page({ shots: [shot("a", 1, { cast: ["林夏"], charIds: ["lin"] })] });
    const project = () =>
      useAppStore.getState().projects.find((p) => p.id === useAppStore.getState().activeProjectId)!;
    const stamp = project().updatedAt;
    cleanup();
    render(<StoryboardPage episodeId="e1" />);
    expect(project().updatedAt).toBe(stamp);
  });
});

describe("a result still on the provider's address", () => {
  const FRAME = "assets/c/images/f.png";
  const CLIP = "assets/c/video/v.mp4";
  const full = (kind: string) =>
    `结果还没存进项目：磁盘空间已满，未能保存。${kind}已保留，腾出磁盘空间后会自动存入，请勿关闭程序`;
  it.each<[string, Record<string, unknown>, string, Record<string, unknown>, string]>([
    [
      "a frame",
      { status: "framed", refs: ["https://img.example/f.png"] },
      "结果还没存进项目：图片仍在服务商的临时地址上，正在重试存入",
      { refs: [FRAME] },
      "已出图",
    ],
    [
      "a clip, with the reason",
      { status: "done", refs: [FRAME], versions: [{ p: "https://clips.example/v.mp4", t: 1 }] },
      full("视频"),
      { versions: [{ p: CLIP, t: 1 }] },
      "已成片",
    ],
    [
      "a line reading, with the reason",
      {
        status: "done",
        refs: [FRAME],
        versions: [{ p: CLIP, t: 1 }],
        audioPath: "https://voice.example/a.mp3",
      },
      full("音频"),
      { audioPath: "assets/c/audio/a.mp3" },
      "已成片",
    ],
    [
      "a line reading the keeper has not named a reason for",
      {
        status: "done",
        refs: [FRAME],
        versions: [{ p: CLIP, t: 1 }],
        audioPath: "https://voice.example/a.mp3",
      },
      "结果还没存进项目：配音仍在服务商的临时地址上，正在重试存入",
      { audioPath: "assets/c/audio/a.mp3" },
      "已成片",
    ],
  ])("%s: 未存入项目 and why, until it is stored", async (_, fields, says, stored, label) => {
    const error = says.includes("磁盘空间已满") ? says : "";
    await page({ shots: [{ ...shot("a", 1), ...fields, error }] });
    const head = () => within(card("S01"));
    expect(head().getByText("未存入项目")).toBeInTheDocument();
    expect(head().getByRole("status").textContent).toBe(says);
    expect(head().queryByText(label)).toBeNull();
    // the keeper stores it: the shot names the file and its note is gone
    act(() =>
      useAppStore.getState().updateStudio((s) => ({
        shots: s.shots.map((x) => ({ ...x, ...stored, error: "" })),
      })),
    );
    expect(head().queryByText("未存入项目")).toBeNull();
    expect(head().queryByRole("status")).toBeNull();
    expect(head().getByText(label)).toBeInTheDocument();
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["its line reading", { audioPath: null }, "音频"],
    ["its newest clip, the earlier one kept", { versions: [{ p: CLIP, t: 1 }] }, "视频"],
  ])(
    "%s gone from the provider before it was stored: the card says so",
    async (_, fields, kind) => {
      const error = `服务商那边的${kind}已过期（地址失效），没来得及存进项目，这份结果取不回了——请重新生成`;
      await page({
        shots: [
          {
            ...shot("a", 1),
            status: "done",
            refs: [FRAME],
            versions: [{ p: CLIP, t: 1 }],
            ...fields,
            error,
          },
        ],
      });
      expect(within(card("S01")).getByRole("alert").textContent).toBe(error);
      expect(within(card("S01")).getByText("已成片")).toBeInTheDocument();
    },
  );
});

describe("re-splitting one shot", () => {
  it("a stored shot out of range is re-split in its window and the episode renumbered", async () => {
    await page({
      shots: [shot("a", 1), shot("b", 2, { duration: 70, cast: ["林夏"] }), shot("c", 3)],
    });
    fireEvent.click(within(card("S02")).getByRole("button", { name: "重拆本镜" }));
    await waitFor(() => expect(toast()).toBe("S02 已重新拆分"), UNTIL);
    const [call] = featureCalls(maker(), "storyboard");
    const segment = JSON.parse(String(call.context["待重拆片段"]));
    expect(segment.map((x: { no: number; characters: string[] }) => [x.no, x.characters])).toEqual([
      [1, []],
      [2, ["林夏"]],
      [3, []],
    ]);
    expect(call.context["项目设定"]).toMatch(/^画面比例 16:9；/);
    const shots = shotsOf("e1");
    expect(shots.map((x) => [x.index, x.description, x.duration])).toEqual([
      [1, "第1镜", 6],
      [2, "第2镜（上）", 1],
      [3, "第2镜（下）", 1],
      [4, "第3镜", 6],
    ]);
    expect(shots[1].id).not.toBe("b");
  });

  it("a preview row is re-split into the preview; a failed rescue says so", async () => {
    await page();
    setPreview([
      { no: 1, desc: "甲", duration: 6 },
      { no: 2, desc: "乙", duration: 70 },
    ]);
    fireEvent.click(within(card("S02")).getByRole("button", { name: "重拆本镜" }));
    await screen.findByText("AI 拆分出 3 个镜头，确认无误后应用", {}, UNTIL);
    studioFake(maker()).shotFaults.storyboard = [{ fail: "服务繁忙" }];
    setPreview([{ no: 1, desc: "甲", duration: 70 }]);
    fireEvent.click(within(card("S01")).getByRole("button", { name: "重拆本镜" }));
    await waitFor(() => expect(toast()).toBe("重拆失败，请稍后再试"), UNTIL);
    expect(JSON.parse(useStudioStore.getState().aiResult!.text).shots).toHaveLength(1);
  });
});

describe("bar actions", () => {
  it.each<[string, Record<string, unknown>[], string, Record<string, unknown>[]]>([
    [
      "names from descriptions and lines; prompts without people cleared",
      [
        {
          description: "@林夏回头，周野跟上",
          cast: ["周野"],
          charIds: ["zhou"],
          framePrompt: "雨夜街道",
          videoPrompt: "push in",
        },
        {
          utterances: [{ kind: "line", speakerId: null, speaker: "周野", text: "走" }],
          charIds: ["old"],
          framePrompt: "人物参考：周野",
        },
        { description: "林夏与周野", cast: ["林夏", "周野"], framePrompt: "雨夜" },
      ],
      "已补 2 镜角色，重算 1 镜提示词",
      [
        { cast: ["周野", "林夏"], charIds: ["zhou", "lin"], framePrompt: "", videoPrompt: "" },
        { cast: ["周野"], charIds: ["zhou"], framePrompt: "人物参考：周野" },
        { cast: ["林夏", "周野"], framePrompt: "雨夜" },
      ],
    ],
    ["nothing to add", [{ description: "空镜" }], "没有发现可标注的角色", [{ cast: [] }]],
  ])("按描述标注角色: %s", async (_, list, message, want) => {
    await page({ shots: list.map((f, i) => shot(`s${i}`, i + 1, f)) });
    fireEvent.click(screen.getByRole("button", { name: "按描述标注角色" }));
    expect(toast()).toBe(message);
    shotsOf("e1").forEach((x, i) => expect(x).toMatchObject(want[i]));
  });

  it("重算本集提示词 clears frame prompts without people and short video drafts", async () => {
    await page({
      shots: [
        shot("a", 1, { cast: ["林夏"], framePrompt: "雨夜", videoPrompt: "@1 turns" }),
        shot("b", 2, { cast: ["林夏"], framePrompt: "人物参考 林夏", videoPrompt: "short draft" }),
        shot("c", 3, { cast: ["林夏"], framePrompt: "人物参考", videoPrompt: "x".repeat(60) }),
      ],
    });
    fireEvent.click(screen.getByRole("button", { name: "重算本集提示词" }));
    expect(toast()).toBe("已重算 2 镜提示词");
    expect(shotsOf("e1").map((x) => [x.framePrompt, x.videoPrompt.length])).toEqual([
      ["", 8],
      ["人物参考 林夏", 0],
      ["人物参考", 60],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "重算本集提示词" }));
    expect(toast()).toBe("本集提示词均为正常稿，无需重算");
  });
});

describe("the log", () => {
  const entry = (ctxChars: number, i = 0): DebugLogEntry => ({
    ts: Date.UTC(2026, 0, 1, 8, 5, 9) + i,
    projectId: useAppStore.getState().activeProjectId,
    feature: "storyboard_s2",
    stageLabel: "",
    step: 1,
    attempt: 1,
    rescue: false,
    rescueNos: [],
    provider: "深度求索",
    modelId: "ds-chat",
    skillIds: [],
    pluginIds: [],
    ctxChars,
    reqText: "{}",
    ok: true,
    respChars: 2,
    respText: "{}",
    ms: 1530,
  });

  it("150 entries read 99+ on the button; 60,001 context characters are flagged, 60,000 are not", async () => {
    await page();
    act(() =>
      useStudioStore.setState({
        debugLog: [
          ...Array.from({ length: 148 }, (_, i) => entry(10, i)),
          { ...entry(60000), ok: false, error: "超时" },
          {
            ...entry(0),
            feature: "storyboard_motion",
            stageLabel: "",
            skipped: true,
            skipReason: "未配置",
          },
          entry(60001),
        ],
      }),
    );
    const button = screen.getByRole("button", { name: /^日志/ });
    expect(within(button).getByText("99+")).toBeInTheDocument();
    fireEvent.click(button);
    expect(screen.getByText("拆镜日志（151）")).toBeInTheDocument();
    expect(screen.getByText(/^⊘ 动作设计/)).toHaveTextContent(/跳过.*未配置$/);
    expect(screen.getAllByText("上下文偏长，可能被截断")).toHaveLength(1);
    const rows = screen.getAllByRole("button", { name: /S2 撰写画面描述/ });
    expect(rows[0]).toHaveTextContent("✓");
    expect(rows[0]).toHaveTextContent("深度求索/ds-chat · 发 60001 字 · 收 2 字 · 1.5s");
    expect(rows[1]).toHaveTextContent("超时");
    fireEvent.click(rows[1]);
    expect(
      screen.getByText(/^✗ 失败 · 深度求索\/ds-chat · 技能 \[无\] · 耗时 1\.5s$/),
    ).toBeInTheDocument();
    expect(screen.getByText(/^请求 context（60000 字符）/)).toBeInTheDocument();
  });

  it("复制 works without the clipboard interface, through the copy command", async () => {
    vi.stubGlobal("navigator", { ...navigator, clipboard: undefined });
    const copied: string[] = [];
    const command = document.execCommand;
    document.execCommand = vi.fn((command: string) => {
      const area = document.querySelector("textarea[readonly]") as HTMLTextAreaElement | null;
      if (command === "copy" && area) copied.push(area.value);
      return command === "copy";
    }) as never;
    try {
      await page();
      act(() => useStudioStore.setState({ debugLog: [{ ...entry(5), reqText: "请求正文" }] }));
      fireEvent.click(screen.getByRole("button", { name: /^日志/ }));
      fireEvent.click(screen.getByRole("button", { name: /S2 撰写画面描述/ }));
      fireEvent.click(screen.getAllByRole("button", { name: "复制" })[0]);
      await waitFor(() => expect(toast()).toBe("已复制"), UNTIL);
      expect(copied).toEqual(["请求正文"]);
    } finally {
      document.execCommand = command;
      vi.unstubAllGlobals();
    }
  });

  it("an empty log says whether it records", async () => {
    await page();
    fireEvent.click(screen.getByRole("button", { name: /^日志/ }));
    expect(screen.getByText("还没有日志")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("checkbox", { name: "记录" }));
    expect(screen.getByText("日志记录已关闭")).toBeInTheDocument();
    expect(useStudioStore.getState().debugLogEnabled).toBe(false);
  });
});
