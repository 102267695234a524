// The asset library on the real stores in browser mode: automatic voices, deleting with its
// question, copying from another project, the split form's bounds and the recordings that
// local storage can hold.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { flushAutosave } from "../../canvas/autosave";
import { LOCAL_STATE_KEY } from "../../canvas/model/browserStart";
import { useAppStore } from "../../canvas/model/appStore";
import { makeProject } from "../../canvas/model/records";
import { loadCanvas, node } from "../../tests/support/canvasFixture";
import { UNTIL } from "../../tests/waits";
import { normalizeStudio } from "../model/studioRecord";
import { newCharacter, newVoice } from "../model/studioMakers";
import type { Studio } from "../model/studioTypes";
import { initialStudioState, useStudioStore } from "../studioStore";
import { AssetCard, AssetLibrary } from "./AssetLibrary";

let ids: { projectId: string; canvasId: string; otherCanvasId: string };

function open(studio: unknown, nodes = [] as ReturnType<typeof node>[]) {
  localStorage.clear();
  ids = loadCanvas({ nodes, groups: [{ id: "g1", name: "天台", kind: "normal", color: null }] });
  useAppStore.setState((s) => ({
    studioView: true,
    projects: s.projects.map((p) =>
      p.id === ids.projectId ? { ...p, studio: normalizeStudio(studio) as Studio } : p,
    ),
  }));
  useStudioStore.setState(initialStudioState());
}

const studio = (): Studio => {
  const s = useAppStore.getState();
  return normalizeStudio(s.projects.find((p) => p.id === s.activeProjectId)!.studio);
};
const toast = () => useAppStore.getState().toast;
const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));
const confirmBox = () => screen.getByRole("alertdialog");

beforeEach(() => open({}));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("voices", () => {
  it("are made for characters without one, and a deleted one is not made again", async () => {
    open({
      assets: {
        characters: [
          { ...newCharacter("阿杰"), id: "a" },
          { ...newCharacter("小北"), id: "b", catchphrase: "走着瞧" },
        ],
        voices: [{ ...newVoice("阿杰"), id: "va" }],
      },
    });
    render(<AssetLibrary />);
    expect(studio().assets.voices).toHaveLength(1);
    tab("音色");
    await waitFor(() => expect(studio().assets.voices).toHaveLength(2), UNTIL);
    const made = studio().assets.voices[1];
    expect(made).toMatchObject({ name: "小北", characterId: "b", sampleText: "走着瞧" });
    expect(studio().assets.characters.map((c) => c.voiceId)).toEqual([null, made.id]);

    const card = () => document.querySelector(`[data-asset="${made.id}"]`) as HTMLElement;
    fireEvent.click(within(card()).getByRole("button", { name: "删除" }));
    expect(confirmBox().textContent).toContain("删除音色「小北」？此操作无法撤销。");
    fireEvent.click(within(confirmBox()).getByRole("button", { name: "取消" }));
    expect(studio().assets.voices).toHaveLength(2);
    expect(card()).not.toBeNull();

    fireEvent.click(within(card()).getByRole("button", { name: "删除" }));
    fireEvent.click(within(confirmBox()).getByRole("button", { name: "删除" }));
    expect(studio().assets.voices.map((v) => v.id)).toEqual(["va"]);
    const b = studio().assets.characters[1];
    expect([b.voiceId, b.noVoice]).toEqual([null, true]);
    // Characters changing again run the pass again; the marked one stays without a voice.
    act(() =>
      useAppStore.getState().updateStudio((s) => ({
        assets: { ...s.assets, characters: s.assets.characters.map((c) => ({ ...c })) },
      })),
    );
    expect(studio().assets.voices.map((v) => v.id)).toEqual(["va"]);
  });
});

describe("deleting", () => {
  it("a character asks first and says its canvas group stays", () => {
    open({ assets: { characters: [{ ...newCharacter("林夏"), id: "lin", groupId: "g1" }] } });
    render(<AssetLibrary />);
    const card = document.querySelector('[data-character="lin"]') as HTMLElement;
    fireEvent.click(within(card).getByRole("button", { name: "删除" }));
    expect(confirmBox().textContent).toContain("删除角色「林夏」？此操作无法撤销。");
    expect(confirmBox().textContent).toContain("画布上的角色档案组会保留");
    fireEvent.click(within(confirmBox()).getByRole("button", { name: "删除" }));
    expect(studio().assets.characters).toEqual([]);
    expect(toast()).toBe("已删除角色「林夏」（画布上的槽位组需在画布自行删除）");
    expect(
      useAppStore
        .getState()
        .getActiveCanvas()!
        .groups.map((g) => g.id),
    ).toEqual(["g1"]);
  });

  it("a card shown on its own asks with its own dialog", () => {
    open({ assets: { props: [{ ...newVoice("红伞"), id: "p1" }] } });
    const { rerender } = render(<AssetCard group="props" asset={studio().assets.props[0]} />);
    fireEvent.click(screen.getByRole("button", { name: "删除" }));
    expect(confirmBox().textContent).toContain("删除道具「红伞」？此操作无法撤销。");
    fireEvent.click(within(confirmBox()).getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(studio().assets.props).toHaveLength(1);
    rerender(<AssetCard group="props" asset={studio().assets.props[0]} />);
    fireEvent.click(screen.getByRole("button", { name: "删除" }));
    fireEvent.click(within(confirmBox()).getByRole("button", { name: "删除" }));
    expect(studio().assets.props).toEqual([]);
  });

  it("a scene angle asks first", () => {
    open({
      assets: {
        scenes: [
          {
            ...newVoice("天台"),
            id: "sc",
            angles: [{ id: "an", name: "俯视", description: "", status: "draft" }],
          },
        ],
      },
    });
    render(<AssetLibrary />);
    tab("场景");
    const angle = document.querySelector('[data-angle="an"]') as HTMLElement;
    fireEvent.click(within(angle).getByRole("button", { name: "删除" }));
    expect(confirmBox().textContent).toContain("删除视角「俯视」？此操作无法撤销。");
    fireEvent.click(within(confirmBox()).getByRole("button", { name: "删除" }));
    expect(studio().assets.scenes[0].angles).toEqual([]);
  });
});

describe("global scope", () => {
  it("lists other projects' assets and copies one in without its media", () => {
    open({});
    const other = makeProject("旧项目");
    other.studio = normalizeStudio({
      assets: {
        voices: [
          {
            ...newVoice("低沉男声", "沙哑", "你好"),
            refAudio: "assets/c/audio/ref.wav",
            refMedia: "assets/c/audio/sample.wav",
            status: "done",
          },
        ],
        scenes: [{ ...newVoice("天台"), refMedia: "assets/c/images/t.png", status: "done" }],
      },
    });
    useAppStore.setState((s) => ({ projects: [...s.projects, other] }));
    render(<AssetLibrary />);
    tab("道具");
    fireEvent.click(screen.getByRole("button", { name: "全局" }));
    expect(screen.getByText("其他项目还没有道具")).toBeInTheDocument();
    tab("音色");
    expect(screen.getByText("来自：旧项目")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "引用到本项目" }));
    expect(toast()).toBe("已引用「低沉男声」——请重新上传参考音频");
    const copied = studio().assets.voices.find((v) => v.name === "低沉男声")!;
    expect(copied).toMatchObject({ description: "沙哑", sampleText: "你好", refAudio: null });
    expect([copied.refMedia, copied.status]).toEqual([null, "draft"]);
    // Back in this project's scope.
    expect(screen.getByRole("button", { name: "本项目" })).toHaveAttribute("aria-pressed", "true");

    tab("场景");
    fireEvent.click(screen.getByRole("button", { name: "全局" }));
    fireEvent.click(screen.getByRole("button", { name: "引用到本项目" }));
    expect(toast()).toBe("已引用「天台」——点「生成形象」在本项目出图");
    expect(studio().assets.scenes[0]).toMatchObject({ name: "天台", refMedia: null });
  });
});

describe("grid split", () => {
  const scene = { ...newVoice("天台"), id: "sc", chainGroupId: "g1", refMedia: "t.png" };
  const picture = node("image", "pic", { groupId: "g1", output: "data:image/png;base64,AAAA" });

  it("needs two cells at least and looks on the shown canvas", () => {
    open({ assets: { scenes: [scene] } }, [picture]);
    render(<AssetLibrary />);
    tab("场景");
    fireEvent.click(screen.getByRole("button", { name: "切分" }));
    const start = screen.getByRole("button", { name: "开始切分" });
    fireEvent.change(screen.getByRole("combobox", { name: "3 行" }), { target: { value: "1" } });
    fireEvent.change(screen.getByRole("combobox", { name: "3 列" }), { target: { value: "1" } });
    expect(start).toBeDisabled();
    // the reason is its tooltip and a line beside it
    expect(start).toHaveAttribute("title", "至少要 2 格才能切分——把行数或列数调大");
    expect(screen.getByRole("note")).toHaveTextContent("至少要 2 格才能切分");
    fireEvent.change(screen.getByRole("combobox", { name: "1 列" }), { target: { value: "2" } });
    expect(start).toBeEnabled();
    expect(start).not.toHaveAttribute("title");
    expect(screen.queryByRole("note")).toBeNull();

    act(() =>
      useAppStore.setState((s) => ({
        projects: s.projects.map((p) => ({ ...p, activeCanvasId: ids.otherCanvasId })),
      })),
    );
    fireEvent.click(start);
    expect(toast()).toBe("当前画布里找不到这张已生成的图（可能切到了别的画布）——请回画布切分");
  });
});

describe("browser mode recordings", () => {
  const wav = (bytes: number) =>
    new File([new Uint8Array(bytes)], "ref.wav", { type: "audio/wav" });
  const choose = (file: File) =>
    fireEvent.change(document.querySelector('input[type="file"]')!, { target: { files: [file] } });
  const stored = () => JSON.parse(localStorage.getItem(LOCAL_STATE_KEY) ?? "null");

  function addVoiceForm() {
    render(<AssetLibrary />);
    tab("音色");
    fireEvent.click(screen.getByRole("button", { name: "新增音色" }));
    fireEvent.change(screen.getByPlaceholderText("音色名称，如：男主·低沉"), {
      target: { value: "旁白" },
    });
  }

  it("refuses a 1.5 MB recording, and the project still saves", async () => {
    addVoiceForm();
    choose(wav(1_500_000));
    await waitFor(() => expect(toast()).toContain("浏览器模式下参考音频最多 1 MB"), UNTIL);
    expect(toast()).toBe(
      "浏览器模式下参考音频最多 1 MB（本项目合计 2 MB），请在 Kelbo 桌面应用里打开项目后上传",
    );
    // the refusal shows before the form leaves its uploading state
    expect(
      await screen.findByText("上传音色参考音频（wav / mp3 / m4a）", {}, UNTIL),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "添加" }));
    expect(toast()).toBe("先上传一段参考音频（10~30 秒清晰人声）");
    expect(studio().assets.voices).toEqual([]);
    await flushAutosave();
    expect(useAppStore.getState().saveState).toBe("saved");
    expect(stored().projects[0].id).toBe(ids.projectId);
  });

  it("keeps a 200 kB recording as a data URL that saves with the project", async () => {
    addVoiceForm();
    choose(wav(200_000));
    await waitFor(() => expect(toast()).toBe("参考音频已就绪"), UNTIL);
    expect(screen.getByText("参考音频已上传（可重新选择）")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "添加" }));
    expect(toast()).toBe("已添加，可点「生成试听」开始");
    const [voice] = studio().assets.voices;
    expect(voice.name).toBe("旁白");
    expect(voice.refAudio).toMatch(/^data:audio\/wav;base64,/);
    await flushAutosave();
    expect(useAppStore.getState().saveState).toBe("saved");
    expect(stored().projects[0].studio.assets.voices[0].refAudio).toBe(voice.refAudio);
  });
});

describe("head action", () => {
  it("offers the storyboard once the project has an asset", () => {
    render(<AssetLibrary />);
    expect(useStudioStore.getState().headActions).toEqual([]);
    act(() =>
      useAppStore.getState().updateStudio((s) => ({
        assets: { ...s.assets, props: [newVoice("雨伞")] },
      })),
    );
    const [action] = useStudioStore.getState().headActions;
    expect(action).toMatchObject({
      key: "next-storyboard",
      label: "下一步 → 拆分镜",
      primary: true,
    });
    act(() => action.onClick());
    expect(useStudioStore.getState().activeTab).toBe("storyboard");
    cleanup();
    expect(useStudioStore.getState().headActions).toEqual([]);
  });
});
