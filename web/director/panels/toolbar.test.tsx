import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { initialDirectorState, primaryObjectId, useDirectorStore } from "../store";
import { createDefaultProject, defaultEditorSnapshot } from "../model/project";
import {
  CharacterImportDialog,
  SELF_CHECK_STEP_MS,
  SelfCheckBar,
  type CharacterImportDraft,
} from "./CharacterImport";
import { ViewportToolbar } from "./ViewportToolbar";
import { toastDuration } from "../../frame/toastTiming";
import { getAllLogs } from "../../frame/logging/logStore";
import { MAPPABLE_BODY_PARTS, BODY_PARTS } from "../model/poses";
import type { ModelHealthReport } from "../characterCheck";
import { registerViewportCapture, unregisterViewportCapture } from "../viewportServices";
import { readFile } from "node:fs/promises";
import { File as NodeFile } from "node:buffer";
import { writeDirectorModels } from "../../tests/fixtures/make-director-models.mjs";
import { inspectCharacterFile } from "../characterCheck";

// The file store is a stand-in: the test sees what would be stored.
vi.mock("../sceneFiles", () => ({
  checkModelFileSize: () => {},
  modelFormatOf: (name: string) => /\.(glb|fbx|obj)$/i.exec(name)?.[1].toLowerCase() ?? null,
  storeModelFile: async (file: File) => ({
    id: "k1",
    fileName: file.name,
    name: file.name.replace(/\.glb$/, ""),
    url: "director-asset://local/k1",
    storageKey: "k1",
    byteLength: file.size,
    modelFormat: "glb",
  }),
}));

const store = () => useDirectorStore.getState();
beforeEach(() => useDirectorStore.setState(initialDirectorState()));
afterEach(() => {
  cleanup();
  unregisterViewportCapture();
  vi.useRealTimers();
});

const bones = MAPPABLE_BODY_PARTS.map((p) => `bone_${p}`);
const report = (over: Partial<ModelHealthReport>): ModelHealthReport =>
  ({
    format: "glb",
    readiness: "manual-mapping",
    rigProfile: "mixamo",
    primaryBoneCount: bones.length,
    boneNames: [...bones, "spare"],
    boneMap: {},
    animations: [],
    playableAnimationCount: 0,
    uprightAxis: "y",
    orientationCorrection: [0, 0, 0],
    warnings: [],
    ...over,
  }) as unknown as ModelHealthReport;

function Harness({ initial }: { initial: CharacterImportDraft }) {
  const [draft, setDraft] = useState(initial);
  return (
    <CharacterImportDialog
      draft={draft}
      onChange={(boneMap) => setDraft({ ...draft, boneMap })}
      onClose={() => {}}
      onJoined={() => {}}
    />
  );
}

describe("the bone-mapping gate", () => {
  it("14 of 15, or a bone used twice, cannot join; a full map joins as ready", async () => {
    const fourteen = Object.fromEntries(
      MAPPABLE_BODY_PARTS.slice(0, 14).map((p) => [p, `bone_${p}`]),
    );
    render(
      <Harness
        initial={{ file: new File(["x"], "hero.glb"), report: report({}), boneMap: fourteen }}
      />,
    );
    const main = () => screen.getByRole("button", { name: /加入/ }) as HTMLButtonElement;
    expect(main().textContent).toBe("补全映射后作为人物加入");
    expect(main().disabled).toBe(true);
    const last = BODY_PARTS.find((p) => p.value === MAPPABLE_BODY_PARTS[14])!;
    const select = screen.getByRole("combobox", { name: `映射 ${last.label}` });
    fireEvent.change(select, { target: { value: `bone_${MAPPABLE_BODY_PARTS[0]}` } });
    expect(main().disabled).toBe(true);
    fireEvent.change(select, { target: { value: "spare" } });
    expect(main().textContent).toBe("作为人物加入");
    fireEvent.click(main());
    await vi.waitFor(
      () => expect(store().project.assets.some((a) => a.storageKey === "k1")).toBe(true),
      {
        timeout: 5000,
      },
    );
    const asset = store().project.assets.find((a) => a.storageKey === "k1")!;
    expect(asset.kind).toBe("character");
    expect(asset.characterImportReadiness).toBe("ready");
  });

  it("a native-only character keeps its own clips, starts without an action and self-checks them", async () => {
    const { joinCharacter } = await import("./CharacterImport");
    const clip = (name: string, duration: number, trackCount = 3) => ({
      name,
      duration,
      trackCount,
    });
    const animations = [
      clip("bind", 0.02),
      clip("idle", 2),
      clip("empty", 1, 0),
      clip("wave", 1.5),
    ];
    const asked: unknown[] = [];
    const check = await joinCharacter(
      {
        file: new File(["x"], "robot.glb"),
        report: report({ readiness: "native-only", animations } as never),
        boneMap: {},
      },
      true,
      (input) => {
        asked.push(input);
        return (input.clips ?? [])
          .slice(0, 4)
          .map((c) => ({ actionPresetId: c.id, label: c.name }));
      },
    );
    const object = store().project.objects.find((o) => o.id === primaryObjectId(store()))!;
    expect(object.characterRig?.actionPresetId ?? null).toBeNull();
    const own = store().project.animationAssets.find((a) => a.name === "robot 自带动作")!;
    expect(own).toMatchObject({ sourceCharacterAssetId: "local_asset_k1", rigProfile: "mixamo" });
    expect(own.clips.map((c) => [c.id, c.name])).toEqual([
      ["clip_2", "idle"],
      ["clip_4", "wave"],
    ]);
    expect(check?.steps.map((st) => st.label)).toEqual(["idle", "wave"]);
    expect(asked).toHaveLength(1);
  });

  it("a static-only file joins only as a prop", () => {
    render(
      <Harness
        initial={{
          file: new File(["x"], "rock.glb"),
          report: report({ readiness: "static-only" }),
          boneMap: {},
        }}
      />,
    );
    expect(screen.getByRole("button", { name: "作为静态道具加入" })).toBeTruthy();
  });
});

describe("the import check as a dialog", () => {
  it("takes the focus and closes on Escape, without claiming the page behind it", () => {
    const onClose = vi.fn();
    render(
      <CharacterImportDialog
        draft={{ file: new File(["x"], "hero.glb"), report: report({}), boneMap: {} }}
        onChange={() => {}}
        onClose={onClose}
        onJoined={() => {}}
      />,
    );
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("false");
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("a motion-only file picked as a figure", () => {
  const motionFile = async () => {
    const { paths } = await writeDirectorModels();
    const bytes = await readFile(paths["animation-only.glb"]);
    return new NodeFile([bytes], "hop.glb") as unknown as File;
  };
  const dialogFor = async (file: File) => {
    const draft = { file, report: await inspectCharacterFile(file), boneMap: {} };
    render(
      <CharacterImportDialog
        draft={draft}
        onChange={() => {}}
        onClose={() => {}}
        onJoined={() => {}}
      />,
    );
  };

  it("is told so and, with a figure selected, becomes that figure's motion, not a prop", async () => {
    const heroId = store().addPresetCharacter();
    const objects = store().project.objects.length;
    const file = await motionFile();
    await dialogFor(file);
    expect(screen.getByText("这个文件只有动作，没有人物模型")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "作为静态道具加入" })).toBeNull();
    const hero = store().project.objects.find((o) => o.id === heroId)!;
    fireEvent.click(screen.getByRole("button", { name: `作为动作加给「${hero.name}」` }));
    // The built-in mannequin's skeleton is not Mixamo's: the motion is kept in the project's
    // motion files, as the 动作 tab keeps it, and the line says why it is not previewed.
    expect((await screen.findByRole("status")).textContent).toBe(
      "动作已保存，但与当前人物骨架不兼容（人物 bip / 动作 mixamo-alt）",
    );
    expect(store().project.objects).toHaveLength(objects);
    expect(store().project.assets.some((a) => a.fileName === "hop.glb")).toBe(false);
    expect(store().project.animationAssets).toEqual([
      expect.objectContaining({ fileName: "hop.glb", rigProfile: "mixamo-alt" }),
    ]);
  });

  it("without a figure selected, asks for one first", async () => {
    useDirectorStore.setState({ selectedObjectIds: [] } as never);
    await dialogFor(await motionFile());
    const button = screen.getByRole("button", { name: "先选中人物" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(
      screen.getByText("请先在舞台上选中一个人物，再把这个文件作为动作加给它。"),
    ).toBeInTheDocument();
  });
});

describe("the action self-check", () => {
  it("previews each step 1800 ms on the new character, then puts playback back", () => {
    vi.useFakeTimers();
    const id = store().addPresetCharacter();
    store().setCameraMotionProgress(0.4);
    const done = vi.fn();
    const steps = [
      { actionPresetId: "walk-cycle", label: "走路" },
      { actionPresetId: "run-cycle", label: "跑步" },
    ];
    const view = render(<SelfCheckBar check={{ objectId: id, steps }} onDone={done} />);
    expect(store().characterActionPreview).toEqual({ objectId: id, actionPresetId: "walk-cycle" });
    expect(screen.getByRole("status").textContent).toContain("正在预览：走路 1/2");
    act(() => vi.advanceTimersByTime(SELF_CHECK_STEP_MS));
    expect(store().characterActionPreview).toEqual({ objectId: id, actionPresetId: "run-cycle" });
    expect(screen.getByRole("status").textContent).toContain("正在预览：跑步 2/2");
    act(() => vi.advanceTimersByTime(SELF_CHECK_STEP_MS));
    expect(done).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(store().characterActionPreview).toBeNull();
    expect(store().cameraMotionProgress).toBe(0.4);
    expect(store().cameraMotionPlaying).toBe(false);
  });
});

describe("the action self-check of a figure no longer shown", () => {
  it.each([
    ["another scene opened over it", (id: string) => ({ objectId: id }), true],
    [
      "a check started for another scene",
      (id: string) => ({ objectId: id, scene: "别的场景" }),
      false,
    ],
  ])("ends on %s, previewing nothing there", (_what, made, replace) => {
    vi.useFakeTimers();
    const id = store().addPresetCharacter();
    const done = vi.fn();
    const steps = [{ actionPresetId: "walk-cycle", label: "走路" }];
    const view = render(<SelfCheckBar check={{ ...made(id), steps }} onDone={done} />);
    if (replace)
      act(() => store().applyLoadedSnapshot(defaultEditorSnapshot(createDefaultProject())));
    expect(done).toHaveBeenCalled();
    view.unmount();
    expect(store().characterActionPreview).toBeNull();
  });
});

describe("toolbar captures", () => {
  it.each([
    ["its reason", new Error("WebGL 上下文丢失"), "截图失败：WebGL 上下文丢失"],
    ["no reason of its own", { code: 7 }, "截图失败：原因不明，请重试"],
  ])(
    "a failed capture from the director view is shown with %s and takes its new camera back",
    async (_, thrown, line) => {
      registerViewportCapture(() => {
        throw thrown;
      });
      const cameras = store().project.cameras.length;
      render(<ViewportToolbar />);
      fireEvent.click(screen.getByRole("button", { name: "四方位截图" }));
      expect((await screen.findByRole("alert")).textContent).toBe(line);
      expect(store().project.cameras).toHaveLength(cameras);
    },
  );

  it("a good one stores the captures on the camera made at the view", async () => {
    const seen: unknown[] = [];
    registerViewportCapture((r) => {
      seen.push(r);
      return [1, 2, 3, 4].map((n) => ({
        url: `director-asset://local/c${n}`,
        storageKey: `c${n}`,
      }));
    });
    render(<ViewportToolbar />);
    fireEvent.click(screen.getByRole("button", { name: "四方位截图" }));
    await vi.waitFor(() => expect(store().project.cameras.at(-1)!.captures).toHaveLength(4));
    const made = store().project.cameras.at(-1)!;
    expect(made.captures.map((c) => c.storageKey)).toEqual(["c1", "c2", "c3", "c4"]);
    expect(seen).toEqual([{ preset: "four", source: "camera-panel", cameraId: made.id }]);
    expect(store().viewMode).toBe("camera");
    store().undo();
    expect(store().project.cameras.some((c) => c.id === made.id)).toBe(false);
  });

  it.each([
    ["fails", false],
    ["succeeds", true],
  ])(
    "an edit made while the capture waits stays its own undo step when the capture %s",
    async (_, succeeds) => {
      let answer!: (ok: boolean) => void;
      registerViewportCapture(
        () =>
          new Promise((resolve, reject) => {
            answer = (ok) =>
              ok
                ? resolve([{ url: "director-asset://local/c1", storageKey: "c1" }])
                : reject(new Error("WebGL 上下文丢失"));
          }),
      );
      const box = store().addGeometryPrimitive("box");
      render(<ViewportToolbar />);
      fireEvent.click(screen.getByRole("button", { name: "当前视角截图" }));
      await vi.waitFor(() => expect(answer).toBeTypeOf("function"));
      const made = store().project.cameras.at(-1)!.id;
      // the user renames the box while the capture is still on its way
      act(() => store().updateObjectName(box, "木箱"));
      await act(async () => answer(succeeds));
      const name = () => store().project.objects.find((o) => o.id === box)!.name;
      const captures = () => store().project.cameras.find((c) => c.id === made)?.captures.length;
      expect(name()).toBe("木箱");
      expect(captures()).toBe(succeeds ? 1 : 0);
      // undo takes back the capture's own edit first, the rename on its own next
      if (succeeds) {
        act(() => store().undo());
        expect(name()).toBe("木箱");
      }
      act(() => store().undo());
      expect(name()).not.toBe("木箱");
      expect(captures()).toBe(0);
    },
  );

  it("with nothing edited meanwhile, the new camera and its captures are one undo step", async () => {
    registerViewportCapture(() => [{ url: "director-asset://local/c1", storageKey: "c1" }]);
    const before = store().undoStack.length;
    render(<ViewportToolbar />);
    fireEvent.click(screen.getByRole("button", { name: "当前视角截图" }));
    await vi.waitFor(() => expect(store().project.cameras.at(-1)?.captures).toHaveLength(1));
    expect(store().undoStack).toHaveLength(before + 1);
  });

  it("运镜工作台 opens and closes the workbench", () => {
    render(<ViewportToolbar />);
    fireEvent.click(screen.getByRole("button", { name: "运镜工作台" }));
    expect(store().motionStudioOpen).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "运镜工作台" }));
    expect(store().motionStudioOpen).toBe(false);
  });

  it("全屏 shows and hides the side panels and reads pressed while they are hidden", () => {
    render(<ViewportToolbar />);
    const full = () => screen.getByRole("button", { name: "全屏" });
    expect(store().viewportPanelsCollapsed).toBe(true);
    expect(full().getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(full());
    expect(store().viewportPanelsCollapsed).toBe(false);
    expect(full().getAttribute("aria-pressed")).toBe("false");
  });
});

describe("toolbar popovers", () => {
  // jsdom lays nothing out: the column, the toolbar and its buttons get their boxes here.
  let columnWidth = 800;
  const rect = (left: number, top: number, width: number, height: number) =>
    ({
      left,
      top,
      right: left + width,
      bottom: top + height,
      width,
      height,
      x: left,
      y: top,
    }) as DOMRect;
  beforeEach(() => {
    columnWidth = 800;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
      this: HTMLElement,
    ) {
      if (this.classList.contains("viewport-column")) return rect(0, 0, columnWidth, 600);
      if (this.classList.contains("viewport-toolbar")) return rect(100, 8, 600, 40);
      if (this.textContent === "添加角色") return rect(300, 8, 60, 40);
      if (this.textContent === "选择画幅比例") return rect(620, 8, 60, 40);
      return rect(0, 0, 0, 0);
    });
  });
  afterEach(() => vi.restoreAllMocks());
  const inColumn = () =>
    render(
      <section className="viewport-column">
        <ViewportToolbar />
      </section>,
    );
  const style = (el: HTMLElement) => [el.style.left, el.style.top, el.style.maxHeight];

  it("sit under their trigger, clamped into the column, and move when the window resizes", () => {
    inColumn();
    fireEvent.click(screen.getByRole("button", { name: "添加角色" }));
    const menu = screen.getByRole("menu", { name: "选择角色体型" });
    expect(style(menu)).toEqual(["264px", "56px", "536px"]);
    fireEvent.click(screen.getByRole("button", { name: "选择画幅比例" }));
    const aspect = screen.getByRole("group", { name: "比例" });
    expect(style(aspect)).toEqual(["452px", "56px", "536px"]);
    columnWidth = 700;
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(style(aspect)).toEqual(["352px", "56px", "536px"]);
  });

  it("open a submenu beside its entry and close all on a press outside them", () => {
    inColumn();
    fireEvent.click(screen.getByRole("button", { name: "添加角色" }));
    fireEvent.mouseEnter(screen.getByRole("menuitem", { name: "几何模型" }));
    const sub = screen.getByRole("menu", { name: "选择几何模型" });
    expect(style(sub)).toEqual(["404px", "56px", "536px"]);
    fireEvent.pointerDown(sub);
    expect(screen.queryByRole("menu", { name: "选择几何模型" })).not.toBeNull();
    fireEvent.pointerDown(screen.getByRole("button", { name: "添加角色" }));
    expect(screen.queryByRole("menu", { name: "选择角色体型" })).not.toBeNull();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu", { name: "选择角色体型" })).toBeNull();
    expect(screen.queryByRole("menu", { name: "选择几何模型" })).toBeNull();
  });
});

describe("the toolbar's popovers as popovers", () => {
  it("say on their button whether they are open, and close all on Escape with the focus back", () => {
    render(<ViewportToolbar />);
    const add = screen.getByRole("button", { name: "添加角色" });
    expect(add.getAttribute("aria-expanded")).toBe("false");
    add.focus();
    fireEvent.click(add);
    const menu = screen.getByRole("menu", { name: "选择角色体型" });
    expect(add.getAttribute("aria-expanded")).toBe("true");
    expect(add.getAttribute("aria-controls")).toBe(menu.id);
    expect(menu.contains(document.activeElement)).toBe(true);
    fireEvent.mouseEnter(screen.getByRole("menuitem", { name: "几何模型" }));
    expect(screen.queryByRole("menu", { name: "选择几何模型" })).not.toBeNull();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu", { name: "选择角色体型" })).toBeNull();
    expect(screen.queryByRole("menu", { name: "选择几何模型" })).toBeNull();
    expect(document.activeElement).toBe(add);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

const pickModel = (file: File) =>
  fireEvent.change(
    document.querySelector<HTMLInputElement>("input[type=file][accept^='.fbx,.obj,.glb']")!,
    { target: { files: [file] } },
  );

// Only the page's timeouts and clock are the test's, and only the test moves them: the import's
// file reads and module loads and React's work run as they do, and the wait for the line looks
// on the real clock. The line's time is then checked to the millisecond however slow the
// machine is.
const realSetTimeout = globalThis.setTimeout;
const lineClock = () => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
async function shownLine(): Promise<string> {
  // React renders on its own meanwhile, as under the testing library's own waits.
  const env = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
  const was = env.IS_REACT_ACT_ENVIRONMENT;
  env.IS_REACT_ACT_ENVIRONMENT = false;
  try {
    for (let looks = 0; ; looks++) {
      const line = screen.queryByRole("alert");
      if (line) return line.textContent!;
      if (looks > 2000) throw new Error("no line under the toolbar");
      await new Promise((r) => realSetTimeout(r, 10));
    }
  } finally {
    env.IS_REACT_ACT_ENVIRONMENT = was;
  }
}

describe("a model file from 导入本地模型", () => {
  it.each([
    ["a text file named .glb", new File(["just some notes"], "notes.glb")],
    ["an OBJ with nothing to draw", new File(["# only a comment\n"], "empty.obj")],
  ])("that is %s is refused with a message, and nothing is added", async (_, file) => {
    render(<ViewportToolbar />);
    const objects = store().project.objects.length;
    const input = document.querySelector<HTMLInputElement>(
      "input[type=file][accept^='.fbx,.obj,.glb']",
    )!;
    fireEvent.change(input, { target: { files: [file] } });
    expect((await screen.findByRole("alert")).textContent).toMatch(/^模型导入失败：/);
    expect(store().project.objects).toHaveLength(objects);
    expect(store().project.assets.some((a) => a.fileName === file.name)).toBe(false);
  });

  it("its failure line goes when the next import starts, and by itself after its reading time", async () => {
    lineClock();
    render(<ViewportToolbar />);
    pickModel(new File(["notes"], "first.glb"));
    expect(await shownLine()).toMatch(/^模型导入失败：/);
    pickModel(new File(["notes"], "second.glb"));
    expect(screen.queryByRole("alert")).toBeNull();
    const line = await shownLine();
    expect(line).toMatch(/^模型导入失败：/);
    act(() => vi.advanceTimersByTime(toastDuration(line) - 1));
    expect(screen.queryByRole("alert")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

// The toolbar's line carries the model refusals and an OBJ's missing pictures. At a fixed 6 s a
// note naming the files the OBJ lacked was gone before it was read, with no way to find it again.
describe("the toolbar's line keeps the toast's rule", () => {
  const objNamingMissing = () =>
    new File(
      ["mtllib crate_materials.mtl\nusemtl wood\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"],
      "wooden_crate.obj",
    );

  it("a long note stays past 6 s for its reading time, then goes, and is in the log", async () => {
    lineClock();
    render(<ViewportToolbar />);
    pickModel(objNamingMissing());
    const line = await shownLine();
    expect(line).toMatch(/^wooden_crate\.obj：模型的材质或贴图文件没有找到.*crate_materials\.mtl/);
    expect([...line].length).toBeGreaterThan(80);
    expect(getAllLogs().at(-1)).toMatchObject({ source: "toast", level: "info", message: line });
    act(() => vi.advanceTimersByTime(10_000));
    expect(screen.getByRole("alert").textContent).toBe(line);
    act(() => vi.advanceTimersByTime(toastDuration(line) - 10_000 - 1));
    expect(screen.queryByRole("alert")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("its close button takes it away at once, and it does not come back", async () => {
    lineClock();
    render(<ViewportToolbar />);
    pickModel(objNamingMissing());
    await shownLine();
    fireEvent.click(screen.getByRole("button", { name: "关闭这条提示" }));
    expect(screen.queryByRole("alert")).toBeNull();
    act(() => vi.advanceTimersByTime(30_000));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
