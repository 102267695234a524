import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initialDirectorState, useDirectorStore } from "../store";
import { MotionStudio } from "./MotionStudio";
import { cameraPath, keyframeArrivalProgress, objectTransformAt } from "../model/paths";
import { activeCameraOf } from "./shellClasses";
import { objectFocusPoint } from "../model/records";
import { ObjectMotionTransport } from "./ObjectMotionTransport";
import {
  registerReferenceVideoExporter,
  unregisterReferenceVideoExporter,
} from "../viewportServices";

// The desktop's save dialog and file layer, answered by each test.
const host = vi.hoisted(() => ({
  desktop: false,
  dialog: null as null | ((options: unknown) => Promise<string | null>),
  written: [] as [string, number][],
  writeFails: false,
}));
vi.mock(import("../../canvas/storage/modeFlags"), async (original) => ({
  ...(await original()),
  get isDesktopShell() {
    return host.desktop;
  },
}));
vi.mock(import("../../bridge/dialog"), async (original) => ({
  ...(await original()),
  save: (options: unknown) => host.dialog!(options),
}));
vi.mock(import("../../canvas/storage/fileAccess"), async (original) => ({
  ...(await original()),
  fsWriteFile: async (path: string, bytes: Uint8Array) => {
    if (host.writeFails) throw new Error("磁盘已满");
    host.written.push([path, bytes.length]);
  },
}));

const store = () => useDirectorStore.getState();
const view = {
  fov: 50,
  position: [0, 1.6, 6] as [number, number, number],
  target: [0, 1, 0] as [number, number, number],
};

beforeEach(() => {
  Object.assign(host, { desktop: false, dialog: null, written: [], writeFails: false });
  useDirectorStore.setState(initialDirectorState());
  URL.createObjectURL = vi.fn(() => "blob:x");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  cleanup();
  unregisterReferenceVideoExporter();
  vi.restoreAllMocks();
});

function openBench() {
  const id = store().addCameraShot(view);
  store().setActiveCamera(id);
  store().setMotionStudioOpen(true);
  render(<MotionStudio getViewportCameraSnapshot={() => view} />);
  return id;
}

describe("the workbench", () => {
  it("community moves name their contributor and show no contact", () => {
    openBench();
    fireEvent.click(screen.getByRole("button", { name: /^群友预设/ }));
    expect(screen.getByLabelText("群友预设资料").textContent).toBe(
      "选择一个群友预设后显示贡献者、来源、版本和许可资料。",
    );
    const first = screen.getAllByRole("button", { name: /^套用.+镜头预设$/ })[0];
    fireEvent.click(first);
    const meta = screen.getByLabelText("群友预设资料").textContent!;
    expect(meta).toContain("贡献者：Kelbo 社区");
    expect(meta).not.toContain("联系：");
    expect(
      store().project.cameras.find((c) => c.id === store().project.activeCameraId)!.motionPath
        .keyframes.length,
    ).toBeGreaterThan(1);
  });

  it.each([
    [
      "a good export",
      async () => ({ blob: new Blob(["v"]), fileName: "f.mp4" }),
      "MP4 参考视频已下载",
    ],
    [
      "a failed encoder",
      async () => Promise.reject(new Error("当前浏览器无法导出参考视频")),
      "当前浏览器无法导出参考视频",
    ],
    ["a failure without text", async () => Promise.reject(new Error("")), "参考视频导出失败"],
  ])("%s shows its own line", async (_what, exporter, line) => {
    const seen: unknown[] = [];
    registerReferenceVideoExporter(async (r) => {
      seen.push(r);
      return exporter();
    });
    const id = openBench();
    store().addCameraMotionKeyframe(id);
    store().recordCameraMotionSnapshot(id, { ...view, position: [2, 1.6, 6] });
    fireEvent.click(screen.getByRole("button", { name: "导出运镜" }));
    fireEvent.change(screen.getByRole("combobox", { name: "参考视频帧率" }), {
      target: { value: "24" },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "导出 MP4" }));
    });
    expect(screen.getByRole("status").textContent).toBe(line);
    const name = store().project.cameras.find((c) => c.id === id)!.name;
    expect(seen).toEqual([
      {
        fileName: `${name}-参考视频.mp4`,
        fps: 24,
        quality: "720p",
        onProgress: expect.any(Function),
      },
    ]);
  });

  it.each([
    ["a place picked", "/home/u/镜头-参考视频.mp4", false, "MP4 参考视频已下载", 1],
    ["the dialog cancelled", null, false, "已取消保存", 0],
    ["a failed write", "/home/u/镜头-参考视频.mp4", true, "磁盘已满", 0],
  ])(
    "on the desktop, the status says saving while the dialog is open, then %s",
    async (_what, picked, writeFails, line, files) => {
      host.desktop = true;
      host.writeFails = writeFails;
      let answer: (path: string | null) => void = () => {};
      const asked: unknown[] = [];
      host.dialog = (options) => {
        asked.push(options);
        return new Promise((resolve) => (answer = resolve));
      };
      registerReferenceVideoExporter(async (r) => {
        r.onProgress?.(50);
        r.onProgress?.(100);
        return { blob: new Blob(["video"]), fileName: "镜头-参考视频.mp4" };
      });
      const id = openBench();
      store().addCameraMotionKeyframe(id);
      store().recordCameraMotionSnapshot(id, { ...view, position: [2, 1.6, 6] });
      fireEvent.click(screen.getByRole("button", { name: "导出运镜" }));
      const lines: string[] = [];
      const status = screen.getByRole("status");
      const watch = new MutationObserver(() => lines.push(status.textContent ?? ""));
      watch.observe(status, { childList: true, characterData: true, subtree: true });
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "导出 MP4" }));
      });
      // the encoder is done; the dialog waits for the user
      expect(asked).toEqual([
        { defaultPath: "镜头-参考视频.mp4", filters: [{ name: "MP4", extensions: ["mp4"] }] },
      ]);
      expect(status.textContent).toBe("正在保存参考视频...");
      expect(screen.getByRole("button", { name: "正在录制" })).toHaveProperty("disabled", true);
      await act(async () => answer(picked));
      watch.disconnect();
      expect(status.textContent).toBe(line);
      expect(host.written).toHaveLength(files);
      expect(lines).toContain("正在录制参考视频... 100%");
      if (line !== "MP4 参考视频已下载") expect(lines).not.toContain("MP4 参考视频已下载");
      expect(screen.getByRole("button", { name: "导出 MP4" })).toHaveProperty("disabled", false);
    },
  );

  it("the export is refused below two waypoints", () => {
    openBench();
    fireEvent.click(screen.getByRole("button", { name: "导出运镜" }));
    expect((screen.getByRole("button", { name: "导出 MP4" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
  });

  it("says why export and preview are greyed out, as a tooltip and a line, until two points", () => {
    const why = "至少需要两个路线点：用「添加当前视角」或「一键镜头」添加";
    const id = openBench();
    fireEvent.click(screen.getByRole("button", { name: "导出运镜" }));
    const exportButton = screen.getByRole("button", { name: "导出 MP4" });
    const previews = [
      screen.getByRole("button", { name: "播放导演视角预演" }),
      screen.getByRole("button", { name: "播放第一视角运镜预演" }),
    ];
    for (const b of [exportButton, ...previews]) {
      expect(b).toHaveProperty("disabled", true);
      expect(b.closest("[title]")?.getAttribute("title")).toBe(why);
      expect(b.getAttribute("aria-describedby")).toBeTruthy();
      expect(document.getElementById(b.getAttribute("aria-describedby")!)?.textContent).toBe(why);
    }
    act(() => {
      store().recordCameraMotionSnapshot(id, view);
      store().recordCameraMotionSnapshot(id, { ...view, position: [2, 1.6, 6] });
    });
    for (const b of [exportButton, ...previews]) {
      expect(b).toHaveProperty("disabled", false);
      expect(b.closest("[title]")).toBeNull();
      expect(b.getAttribute("aria-describedby")).toBeNull();
    }
    expect(screen.queryByText(why)).toBeNull();
  });
});

// A bench on a camera with three waypoints 2 units apart; the last one recorded is selected.
function benchWithThreePoints() {
  const id = store().addCameraShot(view);
  store().setActiveCamera(id);
  for (const x of [0, 2, 4])
    store().recordCameraMotionSnapshot(id, { ...view, position: [x, 1.6, 6] });
  store().setMotionStudioOpen(true);
  render(<MotionStudio getViewportCameraSnapshot={() => view} />);
  return id;
}
const cameraOf = (id: string) => store().project.cameras.find((c) => c.id === id)!;
const keysOf = (id: string) => cameraOf(id).motionPath.keyframes;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const waypoint = (n: number) =>
  screen.getByRole("button", { name: new RegExp(`^(批量)?选择轨迹点 ${n}$`) });

describe("the workbench's route", () => {
  it("batch mode picks points by their numbers and hands the primary back on leaving", () => {
    const id = benchWithThreePoints();
    const [k1, k2, k3] = keysOf(id).map((k) => k.id);
    fireEvent.click(button("批量选择并移动轨迹点"));
    const tools = () => screen.getByRole("group", { name: "批量轨迹点选择工具" }).textContent;
    const hint = () => document.querySelector(".motion-batch-move-hint")!.textContent;
    expect(tools()).toContain("已选 1 个点");
    expect(screen.queryByRole("group", { name: "当前轨迹点操作" })).toBeNull();
    fireEvent.click(button("清空轨迹点选择"));
    expect(tools()).toContain("已选 0 个点");
    expect(hint()).toBe("请先点选要一起移动的轨迹点");

    act(() => store().setCameraMotionProgress(0));
    fireEvent.click(button("批量选择轨迹点 1"));
    fireEvent.click(button("批量选择轨迹点 3"));
    expect(tools()).toContain("已选 2 个点");
    expect(store().selectedCameraKeyframeIds).toEqual([k1, k3]);
    expect(store().cameraMotionProgress).toBe(keyframeArrivalProgress(cameraOf(id), 2));
    expect(hint()).toBe("在画面里拖动 XYZ 箭头，所选轨迹点会一起移动");
    expect(waypoint(2).className).not.toContain("is-selected");
    expect(waypoint(3).className).toContain("is-selected");

    // Taking a point out leaves the position where it was.
    act(() => store().setCameraMotionProgress(0.25));
    fireEvent.click(button("全选所有轨迹点"));
    fireEvent.click(button("批量选择轨迹点 3"));
    expect(store().selectedCameraKeyframeIds).toEqual([k1, k2]);
    expect(store().cameraMotionProgress).toBe(0.25);

    fireEvent.click(button("批量选择并移动轨迹点"));
    expect(store().selectedCameraKeyframeIds).toEqual([k2]);
    expect(screen.getByRole("group", { name: "当前轨迹点操作" }).textContent).toContain("轨迹点 2");
  });

  it("inserting between two points leaves batch mode", () => {
    const id = benchWithThreePoints();
    fireEvent.click(button("批量选择并移动轨迹点"));
    fireEvent.click(button("在轨迹点 1 和 2 之间插入轨迹点"));
    expect(keysOf(id)).toHaveLength(4);
    expect(screen.queryByRole("group", { name: "批量轨迹点选择工具" })).toBeNull();
    expect(screen.getByRole("group", { name: "当前轨迹点操作" }).textContent).toContain("轨迹点 2");
  });

  it("shows how far playback has come along the strip", () => {
    const id = benchWithThreePoints();
    const classes = () =>
      [1, 2, 3].map((n) =>
        ["is-reached", "is-approaching"].filter((c) => waypoint(n).classList.contains(c)).join(),
      );
    const lit = () =>
      [...document.querySelectorAll(".motion-waypoint-link")].map((l) =>
        l.classList.contains("is-lit"),
      );
    // Recording left the position at the last point; at rest at 0 nothing shows.
    act(() => store().setCameraMotionProgress(0));
    expect(classes()).toEqual(["", "", ""]);
    act(() => store().setCameraMotionPlaying(true));
    expect(classes()).toEqual(["is-reached", "is-approaching", ""]);
    act(() => store().setCameraMotionPlaying(false));
    const middle = keyframeArrivalProgress(cameraOf(id), 1);
    act(() => store().setCameraMotionProgress(middle + 0.05));
    expect(classes()).toEqual(["is-reached", "is-reached", "is-approaching"]);
    expect(lit()).toEqual([true, false]);
    act(() => store().setCameraMotionProgress(1));
    expect(classes()).toEqual(["is-reached", "is-reached", "is-reached"]);
    expect(lit()).toEqual([true, true]);
  });

  it("the last point cannot hold; a middle one holds 1 s", () => {
    const id = benchWithThreePoints();
    fireEvent.click(waypoint(3));
    expect(button("停留").disabled).toBe(true);
    fireEvent.click(waypoint(2));
    fireEvent.click(button("停留"));
    expect(keysOf(id)[1]).toMatchObject({ pointBehavior: "hold", holdSeconds: 1 });
    expect(screen.getByRole("group", { name: "轨迹点行为" }).textContent).toContain(
      "镜头到这里后暂停",
    );
    expect(screen.getByRole("slider", { name: "轨迹点停留时长" })).toBeTruthy();
    fireEvent.click(button("经过"));
    expect(keysOf(id)[1]).toMatchObject({ pointBehavior: "pass", holdSeconds: 0 });
  });
});

describe("the workbench's settings", () => {
  it("a pace preset applies its values; a change by hand shows 自定义", () => {
    const id = benchWithThreePoints();
    const select = () =>
      screen.getByRole("combobox", { name: "运镜参数预设" }) as HTMLSelectElement;
    const status = () => document.querySelector(".motion-tracking-status")!.textContent;
    expect(select().value).toBe("character-follow");
    fireEvent.change(select(), { target: { value: "fast-follow" } });
    expect(cameraOf(id).motionPath).toMatchObject({
      duration: 3,
      interpolation: "smooth",
      easing: "linear",
    });
    expect(status()).toBe("3 秒，匀速响应，适合动作镜头");
    fireEvent.change(screen.getByRole("slider", { name: "整段运镜时长" }), {
      target: { value: "4" },
    });
    expect(select().value).toBe("custom");
    expect((screen.getByRole("option", { name: "自定义" }) as HTMLOptionElement).disabled).toBe(
      true,
    );
    expect(status()).toBe("选择预设不会改变已经摆好的轨迹点");
  });

  it("route-wide stabilisation sets every point and stops playback", () => {
    const id = benchWithThreePoints();
    const row = () => screen.getByRole("group", { name: "整条镜头路线防抖" }).textContent;
    expect(row()).toContain("已开启 0 / 3 个点，仍可在下方单独修改");
    act(() => store().setCameraMotionPlaying(true));
    fireEvent.click(button("全部开启"));
    expect(keysOf(id).map((k) => k.targetStabilizationEnabled)).toEqual([true, true, true]);
    expect(store().cameraMotionPlaying).toBe(false);
    expect(row()).toContain("已开启 3 / 3 个点");
    fireEvent.click(button("全部关闭"));
    expect(keysOf(id).map((k) => k.targetStabilizationEnabled)).toEqual([false, false, false]);
  });

  it("without waypoints the route-wide row waits for a route", () => {
    openBench();
    expect(screen.getByRole("group", { name: "整条镜头路线防抖" }).textContent).toContain(
      "生成轨迹后可一键设置全部点",
    );
    expect(button("全部开启").disabled).toBe(true);
  });

  it("tracking a character, then 不跟踪, fixes the point's view on where it was looking", () => {
    const id = benchWithThreePoints();
    const who = store().addPresetCharacter();
    const name = store().project.objects.find((o) => o.id === who)!.name;
    fireEvent.click(waypoint(2));
    const subject = () => screen.getByRole("combobox", { name: "轨迹点跟踪主体" });
    fireEvent.change(subject(), { target: { value: who } });
    expect(keysOf(id)[1]).toMatchObject({
      targetMode: "object",
      targetObjectId: who,
      targetBodyPart: "chest",
      targetFollowMode: "immediate",
      targetStabilizationEnabled: false,
    });
    expect(waypoint(2).title).toBe(`轨迹点 2 · 跟踪 ${name}`);
    expect(waypoint(2).textContent).toMatch(/ · 跟$/);
    expect(waypoint(2).className).toContain("has-tracking");
    expect(waypoint(1).title).toBe("轨迹点 1 · 固定朝向");
    expect(screen.getByText("这个点会实时看向所选主体")).toBeTruthy();

    fireEvent.change(screen.getByRole("combobox", { name: "轨迹点跟踪身体部位" }), {
      target: { value: "head" },
    });
    fireEvent.click(button("开启防抖"));
    fireEvent.click(within("轨迹点跟随响应速度", "柔和"));
    expect(keysOf(id)[1]).toMatchObject({
      targetBodyPart: "head",
      targetStabilizationEnabled: true,
      targetFollowMode: "smooth",
    });
    expect(screen.getByText("过滤走路和肢体动作造成的细碎晃动")).toBeTruthy();
    expect(screen.getByText("柔和追上目标，镜头转向更舒缓")).toBeTruthy();

    // The character walks away; letting go keeps the view where the point looked last.
    act(() => store().updateObjectTransform(who, { position: [3, 0, -2] }));
    fireEvent.change(subject(), { target: { value: "" } });
    const moved = store().project.objects.find((o) => o.id === who)!;
    const key = keysOf(id)[1];
    expect(key).toMatchObject({
      targetMode: "manual",
      targetBodyPart: "center",
      targetFollowMode: "immediate",
      targetStabilizationEnabled: false,
    });
    objectFocusPoint(moved).forEach((v, i) => expect(key.target[i]).toBeCloseTo(v, 3));
    expect(screen.getByText("这个点使用自己保存的固定朝向")).toBeTruthy();
    expect(screen.queryByRole("combobox", { name: "轨迹点跟踪身体部位" })).toBeNull();
  });

  it("a tracked prop follows its centre and offers no shake filter", () => {
    const id = benchWithThreePoints();
    const box = store().addGeometryPrimitive("box");
    fireEvent.click(waypoint(1));
    fireEvent.change(screen.getByRole("combobox", { name: "轨迹点跟踪主体" }), {
      target: { value: box },
    });
    expect(keysOf(id)[0]).toMatchObject({ targetObjectId: box, targetBodyPart: "center" });
    expect(screen.getByText("普通物体会跟踪整体中心")).toBeTruthy();
    expect(screen.queryByRole("group", { name: "镜头跟踪抖动" })).toBeNull();
    expect(screen.getByRole("group", { name: "轨迹点跟随响应速度" })).toBeTruthy();
  });

  it("the pilot lock chooses between looking at and following the subject", () => {
    benchWithThreePoints();
    fireEvent.click(button("锁定后跟随主体移动"));
    expect(store().cameraPilotFollowTarget).toBe(true);
    fireEvent.click(button("锁定后只保持看向主体"));
    expect(store().cameraPilotFollowTarget).toBe(false);
  });

  it("custom speed offers the in-segment curve", () => {
    const id = benchWithThreePoints();
    expect(screen.queryByRole("group", { name: "镜头段内节奏" })).toBeNull();
    fireEvent.click(button("自定义"));
    fireEvent.click(within("镜头段内节奏", "慢起"));
    expect(cameraOf(id).motionPath.customEasing).toEqual([0.42, 0, 1, 1]);
  });

  it.each([
    ["整段运镜时长", (id: string) => cameraOf(id).motionPath.duration, ["8", "9"]],
    ["轨迹点停留时长", (id: string) => keysOf(id)[1].holdSeconds, ["2", "2.5"]],
  ] as const)("one drag of %s is one undo step", (name, read, values) => {
    const id = benchWithThreePoints();
    fireEvent.click(waypoint(2));
    fireEvent.click(button("停留"));
    const before = read(id);
    const slider = screen.getByRole("slider", { name });
    fireEvent.pointerDown(slider);
    for (const value of values) fireEvent.change(slider, { target: { value } });
    fireEvent.pointerUp(slider);
    expect(read(id)).toBe(Number(values[1]));
    act(() => store().undo());
    expect(read(id)).toBe(before);
  });
});

describe("a one-click move stays with its camera", () => {
  const points = (id: string) =>
    JSON.stringify(
      cameraPath(store().project.cameras.find((c) => c.id === id)!).keyframes.map((k) => [
        k.position,
        k.target,
      ]),
    );

  it("a change of range or subject on another camera leaves that camera's own points", () => {
    const first = openBench();
    fireEvent.click(screen.getAllByRole("button", { name: /^套用.+镜头预设$/ })[0]);
    const firstMove = points(first);
    // the second camera gets two points of its own, then is shown
    const second = store().addCameraShot({ ...view, position: [4, 1.6, 6] });
    store().addCameraMotionKeyframe(second);
    store().recordCameraMotionSnapshot(second, { ...view, position: [5, 2, 7] });
    act(() => store().setActiveCamera(second));
    const own = points(second);
    const range = screen.getByRole("slider", { name: "镜头预设轨迹范围" });
    fireEvent.change(range, { target: { value: "2" } });
    fireEvent.change(screen.getByRole("combobox", { name: "镜头预设跟踪主体" }), {
      target: { value: store().project.objects.find((o) => o.kind === "character")!.id },
    });
    expect(points(second)).toBe(own);
    expect(points(first)).toBe(firstMove);
    // no template reads as applied on the second camera
    expect(document.querySelector(".motion-template-grid .is-active")).toBeNull();

    // back on the first camera, the same change rebuilds its own move
    act(() => store().setActiveCamera(first));
    expect(document.querySelector(".motion-template-grid .is-active")).not.toBeNull();
    fireEvent.change(screen.getByRole("slider", { name: "镜头预设轨迹范围" }), {
      target: { value: "3" },
    });
    expect(points(first)).not.toBe(firstMove);
    expect(points(second)).toBe(own);
  });
});

const within = (group: string, name: string) =>
  [...screen.getByRole("group", { name: group }).querySelectorAll("button")].find(
    (b) => b.textContent === name,
  )!;

describe("the transport", () => {
  it("says when the camera waits, moves and has ended", () => {
    const id = store().addCameraShot(view);
    store().setActiveCamera(id);
    store().addCameraMotionKeyframe(id);
    store().recordCameraMotionSnapshot(id, { ...view, position: [2, 1.6, 6] });
    render(<ObjectMotionTransport />);
    const status = () =>
      document.querySelector(
        ".object-motion-transport__track--camera .object-motion-transport__track-status",
      )!.textContent;
    act(() => store().setCameraMotionProgress(0.5));
    expect(status()).toBe("移动中");
    act(() => store().setCameraMotionProgress(1));
    expect(status()).toBe("已结束");
    fireEvent.click(screen.getByRole("button", { name: "播放人物和物品动作" }));
    expect(store().cameraMotionPlaying).toBe(true);
    expect(store().cameraMotionProgress).toBe(0);
  });
});

describe("the transport's prop points and shot length", () => {
  /** A box moved 1 unit, then 9 more, its second point stored half way through the shot. */
  function boxOnARoute() {
    const id = store().addGeometryPrimitive("box");
    store().updateObjectTransform(id, { position: [0, 0, 0] });
    store().addObjectMotionKeyframe(id, 0);
    store().updateObjectTransform(id, { position: [1, 0, 0] });
    store().addObjectMotionKeyframe(id, 0.5);
    store().updateObjectTransform(id, { position: [10, 0, 0] });
    store().addObjectMotionKeyframe(id, 1);
    store().updateObjectMotionPath(id, { speedMode: "uniform" });
    store().selectObject(id);
    return id;
  }

  it("jumps to where the prop arrives at a point, not to the point's stored time", () => {
    const id = boxOnARoute();
    render(<ObjectMotionTransport />);
    const name = store().project.objects.find((o) => o.id === id)!.name;
    fireEvent.click(screen.getByRole("button", { name: `跳转到${name}动作点 2` }));
    const o = store().project.objects.find((x) => x.id === id)!;
    const at = objectTransformAt(o, store().cameraMotionProgress, 6).position;
    expect(at[0]).toBeCloseTo(1, 3);
    // and that point is the current one, which the delete button acts on
    expect(screen.getByRole("button", { name: `跳转到${name}动作点 2` }).className).toBe(
      "is-current",
    );
  });

  it("draws the legend and one scrubber per track", () => {
    const cam = store().addCameraShot(view);
    store().setActiveCamera(cam);
    store().addCameraMotionKeyframe(cam);
    store().recordCameraMotionSnapshot(cam, { ...view, position: [2, 1.6, 6] });
    boxOnARoute();
    render(<ObjectMotionTransport />);
    const legend = document.querySelector(".object-motion-transport__tracks")!;
    for (const [cls, text] of [
      ["is-move", "移动"],
      ["is-hold", "停留"],
      ["is-playhead", "当前时间"],
    ])
      expect(
        legend.querySelector(`.${cls}:not(.object-motion-transport__span)`)?.textContent?.trim(),
      ).toBe(text);
    for (const [label, at] of [
      ["拖动镜头时间轴", "0.25"],
      ["拖动人物时间轴", "0.75"],
    ] as const) {
      act(() => store().setCameraMotionPlaying(true));
      fireEvent.change(screen.getByRole("slider", { name: label }), { target: { value: at } });
      expect(store().cameraMotionProgress).toBe(Number(at));
      expect(store().cameraMotionPlaying).toBe(false);
    }
  });

  it.each([
    ["45", 30],
    ["0.2", 0.5],
    ["12.5", 12.5],
  ])("takes a typed length of %s as %s seconds", (typed, want) => {
    const cam = store().addCameraShot(view);
    store().setActiveCamera(cam);
    render(<ObjectMotionTransport />);
    const field = screen.getByRole("spinbutton", { name: "动作总时长（秒）" }) as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(cameraPath(activeCameraOf(store())!).duration).toBe(want);
    expect(field.value).toBe(String(want));
  });

  it("takes back a length typed digit by digit in one undo step", () => {
    const cam = store().addCameraShot(view);
    store().setActiveCamera(cam);
    const before = cameraPath(activeCameraOf(store())!).duration;
    render(<ObjectMotionTransport />);
    const field = screen.getByRole("spinbutton", { name: "动作总时长（秒）" }) as HTMLInputElement;
    fireEvent.focus(field);
    for (const typed of ["1", "12", "12.5"]) fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(cameraPath(activeCameraOf(store())!).duration).toBe(12.5);
    act(() => store().undo());
    expect(cameraPath(activeCameraOf(store())!).duration).toBe(before);
  });
});
