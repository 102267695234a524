import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import {
  initialDirectorState,
  primaryCameraKeyframeId,
  primaryObjectId,
  useDirectorStore,
} from "../store";
import { CameraInspector } from "./CameraInspector";
import { CharacterInspector } from "./CharacterInspector";
import { SceneHierarchy } from "./SceneHierarchy";
import { SceneInspector } from "./SceneInspector";
import { rowSelected, type HierarchyRow } from "./hierarchy";
import { objectFocusPoint, type SceneObject } from "../model/records";

// No canvas and no file store here: a stored picture reads as a made-up object URL, and what
// goes to the host is only recorded.
vi.mock("../modelFiles", () => ({
  useAssetObjectUrl: (r?: { storageKey?: string }) =>
    r?.storageKey ? `blob:${r.storageKey}` : undefined,
}));
const sent = vi.hoisted(() => ({ lists: [] as { dataUrl: string; fileName: string }[][] }));
vi.mock("./captureFiles", async (original) => ({
  ...(await original<typeof import("./captureFiles")>()),
  desksCaptures: async (list: { url: string; name: string }[]) =>
    list.map((c) => ({ dataUrl: c.url, fileName: `${c.name}.png` })),
}));
vi.mock("../deskBridge", () => ({
  sendCapturesToHost: async (list: { dataUrl: string; fileName: string }[]) => {
    sent.lists.push(list);
    return "已发送";
  },
}));

const panorama = vi.hoisted(() => ({ next: null as null | (() => Promise<unknown>) }));
vi.mock("../panorama", () => ({ importPanorama: () => panorama.next!() }));

const store = () => useDirectorStore.getState();
const camera = (id: string) => store().project.cameras.find((c) => c.id === id)!;
const objectById = (id: string) => store().project.objects.find((o) => o.id === id)!;

beforeEach(() => {
  useDirectorStore.setState(initialDirectorState());
  sent.lists = [];
});
afterEach(() => cleanup());

const choose = (name: string, option: string) => {
  fireEvent.click(screen.getByRole("button", { name }));
  fireEvent.click(screen.getByRole("option", { name: option }));
};

/** A camera shot with `n` captures whose pictures are data URLs, made active. */
function shot(n: number, name?: string) {
  const id = store().addCameraShot();
  if (name) store().updateCamera(id, { name });
  if (n > 0) {
    store().addCameraCaptures(
      id,
      Array.from({ length: n }, (_, i) => ({
        url: `director-asset://local/${id}-${i}`,
        storageKey: `${id}-${i}`,
      })),
    );
  }
  store().setActiveCamera(id);
  return id;
}

describe("the camera's properties", () => {
  it("注视目标 follows a chosen object; editing 注视坐标 goes back to manual coordinates", () => {
    const box = store().addGeometryPrimitive("box");
    store().updateObjectTransform(box, { position: [2, 0, -3] });
    const id = shot(0);
    render(<CameraInspector />);
    const name = objectById(box).name;
    choose("注视目标模式", name);
    expect(camera(id).targetMode).toBe("object");
    expect(camera(id).targetObjectId).toBe(box);
    expect(camera(id).target).toEqual(objectFocusPoint(objectById(box)));
    expect(screen.getByRole("button", { name: "注视目标模式" }).textContent).toContain(name);
    const y = screen.getByRole("spinbutton", { name: "注视坐标 Y" });
    fireEvent.focus(y);
    fireEvent.change(y, { target: { value: "2.5" } });
    fireEvent.blur(y);
    expect(camera(id)).toMatchObject({ targetMode: "manual", targetObjectId: null });
    expect(camera(id).target[1]).toBe(2.5);
    expect(screen.getByRole("button", { name: "注视目标模式" }).textContent).toContain("手动坐标");
  });

  it("注视目标 offers visible objects only, and shows manual when the followed one is gone", () => {
    const shown = store().addGeometryPrimitive("sphere");
    const hidden = store().addGeometryPrimitive("cone");
    store().toggleObjectVisible(hidden);
    const id = shot(0);
    useDirectorStore.setState((s) => ({
      project: {
        ...s.project,
        cameras: s.project.cameras.map((c) =>
          c.id === id ? { ...c, targetMode: "object" as const, targetObjectId: "gone" } : c,
        ),
      },
    }));
    render(<CameraInspector />);
    const button = screen.getByRole("button", { name: "注视目标模式" });
    expect(button.textContent).toContain("手动坐标");
    fireEvent.click(button);
    const offered = screen.getAllByRole("option").map((o) => o.textContent);
    expect(offered[0]).toBe("手动坐标");
    expect(offered).toContain(objectById(shown).name);
    expect(offered).not.toContain(objectById(hidden).name);
    expect(offered).toEqual([
      "手动坐标",
      ...store()
        .project.objects.filter((o) => o.visible && o.kind !== "camera")
        .map((o) => o.name),
    ]);
  });

  it("切换机位 lists the real cameras only and makes the chosen one active", () => {
    const first = shot(0, "机位A");
    const virtual = shot(0, "虚拟");
    store().updateCamera(virtual, { isVirtual: true });
    shot(0, "机位B");
    store().setActiveCamera(first);
    render(<CameraInspector />);
    fireEvent.click(screen.getByRole("button", { name: "切换机位" }));
    const offered = screen.getAllByRole("option").map((o) => o.textContent);
    expect(offered.slice(-2)).toEqual(["机位A", "机位B"]);
    expect(offered).not.toContain("虚拟");
    fireEvent.click(screen.getByRole("option", { name: "机位B" }));
    expect(camera(store().project.activeCameraId!).name).toBe("机位B");
  });
});

describe("the camera's path tab", () => {
  /** A camera with three keyframes, the stored selection off the path. */
  function pathCamera() {
    const id = shot(0);
    for (let i = 0; i < 3; i++) store().addCameraMotionKeyframe(id);
    useDirectorStore.setState({ selectedCameraKeyframeIds: ["elsewhere"], viewMode: "camera" });
    render(<CameraInspector />);
    fireEvent.click(screen.getByRole("button", { name: "轨迹" }));
    const keyframes = () => camera(id).motionPath.keyframes;
    return { id, keyframes };
  }

  it("opening it selects the first keyframe in the director view", () => {
    const { keyframes } = pathCamera();
    expect(store().viewMode).toBe("director");
    expect(primaryCameraKeyframeId(store())).toBe(keyframes()[0].id);
    expect(store().cameraMotionProgress).toBe(keyframes()[0].time);
    expect(screen.getByRole("button", { name: "选择轨迹点 K1" }).getAttribute("aria-pressed")).toBe(
      "true",
    );
    expect(screen.getByRole("group", { name: "轨迹点 K1" })).toBeTruthy();
  });

  it("路径插值 switches to straight segments", () => {
    const { id } = pathCamera();
    choose("摄影机路径插值", "直线分段");
    expect(camera(id).motionPath.interpolation).toBe("linear");
    choose("摄影机路径插值", "平滑曲线");
    expect(camera(id).motionPath.interpolation).toBe("smooth");
  });

  it("play at 0.9995 starts from 0 in the camera view; the position slider pauses there", () => {
    pathCamera();
    store().setCameraMotionProgress(0.9995);
    fireEvent.click(screen.getByRole("button", { name: "播放轨迹预演" }));
    expect(store()).toMatchObject({
      cameraMotionProgress: 0,
      viewMode: "camera",
      cameraMotionPlaying: true,
    });
    store().setViewMode("director");
    fireEvent.change(screen.getByRole("slider", { name: "摄影机轨迹播放位置" }), {
      target: { value: "0.4" },
    });
    expect(store()).toMatchObject({
      cameraMotionProgress: 0.4,
      viewMode: "camera",
      cameraMotionPlaying: false,
    });
  });

  it("the keyframe's FOV clamps when left and keeps its value for a non-number", () => {
    const { keyframes } = pathCamera();
    fireEvent.click(screen.getByRole("button", { name: "选择轨迹点 K2" }));
    const editor = screen.getByRole("group", { name: "轨迹点 K2" });
    const fov = within(editor).getByRole("spinbutton", { name: "轨迹点 FOV" });
    const before = keyframes()[1].fov;
    fireEvent.focus(fov);
    fireEvent.change(fov, { target: { value: "200" } });
    expect(keyframes()[1].fov).toBe(before);
    fireEvent.blur(fov);
    expect(keyframes()[1].fov).toBe(120);
    fireEvent.focus(fov);
    fireEvent.change(fov, { target: { value: "abc" } });
    fireEvent.blur(fov);
    expect(keyframes()[1].fov).toBe(120);
    expect((fov as HTMLInputElement).value).toBe("120");
    fireEvent.change(within(editor).getByRole("slider", { name: "轨迹点 FOV 滑杆" }), {
      target: { value: "35" },
    });
    expect(keyframes()[1].fov).toBe(35);
    fireEvent.keyDown(within(editor).getByRole("button", { name: "轨迹点位置 X 拖动调整" }), {
      key: "ArrowUp",
    });
    expect(keyframes()[1].position[0]).toBeCloseTo(keyframes()[0].position[0] + 0.1, 6);
  });

  it("删除当前轨迹点 removes the selected keyframe", () => {
    const { keyframes } = pathCamera();
    const second = keyframes()[1].id;
    fireEvent.click(screen.getByRole("button", { name: "选择轨迹点 K2" }));
    fireEvent.click(screen.getByRole("button", { name: "删除当前轨迹点" }));
    expect(keyframes()).toHaveLength(2);
    expect(keyframes().some((k) => k.id === second)).toBe(false);
  });
});

describe("the capture gallery", () => {
  const openGallery = () => {
    render(<CameraInspector />);
    fireEvent.click(screen.getByRole("button", { name: "摄像机截图" }));
  };

  it.each([
    ["the newest of three", 3, 2, 1],
    ["the only one", 1, 0, null],
  ])("deleting %s leaves the last capture's picture on the camera", (_what, n, at, left) => {
    const id = shot(n);
    openGallery();
    const name = camera(id).captures[at].name;
    const kept = left === null ? null : camera(id).captures[left].url;
    fireEvent.click(screen.getByRole("button", { name: `删除截图 ${name}` }));
    expect(camera(id).captures).toHaveLength(n - 1);
    expect(camera(id).lastCaptureUrl).toBe(kept);
  });

  it("发送到画布 sends the real cameras' captures only, in list order", async () => {
    const a = shot(2, "机位A");
    const v = shot(1, "虚拟");
    store().updateCamera(v, { isVirtual: true });
    store().setActiveCamera(a);
    openGallery();
    expect(screen.queryByRole("group", { name: "虚拟截图" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "发送到画布" }));
    await screen.findByRole("status");
    expect(sent.lists).toEqual([
      camera(a).captures.map((c) => ({ dataUrl: c.url, fileName: `${c.name}.png` })),
    ]);
  });

  it("the viewer zooms by 0.25 between 0.25 and 5, pans only when zoomed, and closes reset", () => {
    const id = shot(1);
    openGallery();
    const name = camera(id).captures[0].name;
    fireEvent.click(screen.getByRole("img", { name: `${name} 缩略图` }));
    const big = () => screen.getByRole("img", { name: `${name} 查看大图` }) as HTMLImageElement;
    const press = (label: string, times: number) => {
      for (let i = 0; i < times; i++) fireEvent.click(screen.getByRole("button", { name: label }));
    };
    const drag = () => {
      fireEvent.pointerDown(big(), { clientX: 10, clientY: 10 });
      fireEvent.pointerMove(big(), { clientX: 40, clientY: 30 });
      fireEvent.pointerUp(big());
    };
    drag();
    expect(big().style.transform).toBe("translate(0px, 0px) scale(1)");
    press("放大图片", 2);
    press("缩小图片", 8);
    expect(big().style.transform).toBe("translate(0px, 0px) scale(0.25)");
    press("放大图片", 20);
    expect(big().style.transform).toBe("translate(0px, 0px) scale(5)");
    fireEvent.wheel(big(), { deltaY: 100 });
    fireEvent.wheel(big(), { deltaY: 100 });
    expect(big().style.transform).toBe("translate(0px, 0px) scale(4.5)");
    fireEvent.wheel(big(), { deltaY: -100 });
    expect(big().style.transform).toBe("translate(0px, 0px) scale(4.75)");
    drag();
    expect(big().style.transform).toBe("translate(30px, 20px) scale(4.75)");
    press("缩小图片", 15);
    expect(big().style.transform).toBe("translate(0px, 0px) scale(1)");
    press("放大图片", 1);
    drag();
    fireEvent.click(big());
    expect(screen.getByRole("dialog", { name: "相机截图查看器" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "相机截图查看器" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: `查看截图 ${name}` }));
    expect(big().style.transform).toBe("translate(0px, 0px) scale(1)");
    fireEvent.click(screen.getByRole("dialog", { name: "相机截图查看器" }));
    expect(screen.queryByRole("dialog", { name: "相机截图查看器" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: `查看截图 ${name}` }));
    fireEvent.click(screen.getByRole("button", { name: "关闭相机截图查看器" }));
    expect(screen.queryByRole("dialog", { name: "相机截图查看器" })).toBeNull();
  });
});

describe("the character inspector's pose and crowd edits", () => {
  it("offers 25 joint sliders in 11 groups, each written in degrees", () => {
    const id = store().addPresetCharacter();
    store().selectObject(id);
    render(<CharacterInspector />);
    fireEvent.click(screen.getByRole("button", { name: "姿势" }));
    const controls = screen.getByRole("group", { name: "姿势调节" });
    const boxes = within(controls).getAllByRole("spinbutton");
    expect(boxes).toHaveLength(25);
    const groups = new Set(boxes.map((b) => b.getAttribute("aria-label")!.split(" · ")[0]));
    expect(groups.size).toBe(11);
    const slider = within(controls).getByRole("slider", { name: "头部 · 转头 滑杆" });
    expect(slider.getAttribute("min")).toBe("-90");
    expect(slider.getAttribute("max")).toBe("90");
    fireEvent.change(slider, { target: { value: "30" } });
    expect(objectById(id).characterRig?.controls["head.yaw"]).toBe(30);
    expect(
      (within(controls).getByRole("spinbutton", { name: "头部 · 转头" }) as HTMLInputElement).value,
    ).toBe("30");
    const presets = screen.getByRole("group", { name: "姿势预设" });
    const preset = within(presets).getAllByRole("button")[1];
    fireEvent.click(preset);
    expect(preset.getAttribute("aria-pressed")).toBe("true");
  });

  it("a model without a humanoid mapping gets the notice instead of sliders", () => {
    const id = store().addPresetCharacter();
    useDirectorStore.setState((s) => ({
      project: {
        ...s.project,
        assets: [
          {
            id: "rig",
            kind: "character",
            sourceType: "model",
            fileName: "a.glb",
            name: "a",
            url: "",
            assetSource: "local",
            characterImportReadiness: "manual-mapping",
          },
        ],
        objects: s.project.objects.map((o) => (o.id === id ? { ...o, assetRefId: "rig" } : o)),
      },
    }));
    store().selectObject(id);
    render(<CharacterInspector />);
    fireEvent.click(screen.getByRole("button", { name: "姿势" }));
    expect(screen.getByText("该模型尚未完成标准人形骨骼映射，暂不支持人形姿势编辑。")).toBeTruthy();
    expect(screen.queryAllByRole("slider")).toEqual([]);
  });

  it("a crowd id without members falls back to the selected character", () => {
    const id = store().addPresetCharacter();
    useDirectorStore.setState({ selectedCrowdId: "gone", selectedObjectIds: [id] });
    render(<CharacterInspector />);
    const name = screen.getByRole("textbox", { name: "角色名称" }) as HTMLInputElement;
    expect(name.value).toBe(objectById(id).name);
    fireEvent.change(name, { target: { value: "主角" } });
    expect(objectById(id).name).toBe("主角");
  });

  it("edits on a crowd change every member", () => {
    const members = store().addCrowdCharacters({ rows: 2, columns: 2, spacing: 1 });
    const all = () => members.map(objectById);
    render(<CharacterInspector />);
    const name = screen.getByRole("textbox", { name: "角色名称" });
    fireEvent.change(name, { target: { value: "路人" } });
    fireEvent.change(screen.getByRole("slider", { name: "角色统一缩放滑杆" }), {
      target: { value: "1.5" },
    });
    const xs = all().map((o) => o.transform.position[0]);
    fireEvent.keyDown(screen.getByRole("button", { name: "角色位置 X 拖动调整" }), {
      key: "ArrowUp",
    });
    fireEvent.change(screen.getByRole("textbox", { name: "角色颜色 HEX" }), {
      target: { value: "#123456" },
    });
    fireEvent.click(screen.getByRole("button", { name: "姿势" }));
    fireEvent.change(screen.getByRole("slider", { name: "左肘 · 弯曲 滑杆" }), {
      target: { value: "45" },
    });
    fireEvent.click(screen.getByRole("button", { name: "动作" }));
    fireEvent.click(screen.getAllByRole("button", { name: /^播放动作 / })[0]);
    for (const [i, o] of all().entries()) {
      expect(o.crowdLabel).toBe("路人");
      expect(o.transform.scale).toEqual([1.5, 1.5, 1.5]);
      expect(o.transform.position[0]).toBeCloseTo(xs[i] + 0.1, 6);
      expect(o.color.toLowerCase()).toBe("#123456");
      expect(o.characterRig?.controls["leftElbow.bend"]).toBe(45);
      expect(o.characterRig?.actionPresetId).toBeTruthy();
    }
    expect(screen.queryByRole("button", { name: "导入动作" })).toBeNull();
  });
});

describe("the scene list on screen", () => {
  const character = (id: string, name: string, crowd = false): SceneObject => ({
    id,
    name,
    kind: "character",
    visible: true,
    locked: false,
    transform: { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
    color: "#ffffff",
    ...(crowd ? { crowdId: "cr", crowdLabel: "群众A" } : {}),
  });
  beforeEach(() => {
    useDirectorStore.setState((s) => ({
      project: {
        ...s.project,
        objects: [
          character("h", "英雄"),
          character("m1", "路人甲", true),
          character("m2", "路人乙", true),
        ],
      },
    }));
  });
  const row = (name: string) =>
    screen
      .getAllByRole("treeitem")
      .find((r) => r.querySelector(".object-name")?.textContent === name)!;

  it("shift-clicking a crowd whose members are all selected lets them go, then takes them again", () => {
    render(<SceneHierarchy />);
    expect(screen.getByText("3 个对象")).toBeTruthy();
    fireEvent.click(row("群众A"), { shiftKey: true });
    expect(store().selectedObjectIds).toEqual(["m1", "m2"]);
    expect(row("群众A").className).toContain("is-selected");
    fireEvent.click(row("群众A"), { shiftKey: true });
    expect(store().selectedObjectIds).toEqual([]);
    fireEvent.click(row("英雄"));
    fireEvent.click(row("群众A"), { shiftKey: true });
    expect([...store().selectedObjectIds].sort()).toEqual(["h", "m1", "m2"]);
    fireEvent.click(row("群众A"));
    expect(store().selectedCrowdId).toBe("cr");
  });

  it("a search one member matches keeps the crowd with that member; no match says so", () => {
    render(<SceneHierarchy />);
    const search = screen.getByRole("searchbox", { name: "搜索场景内容" });
    fireEvent.change(search, { target: { value: "乙" } });
    fireEvent.click(screen.getByRole("button", { name: "展开 群众A" }));
    const members = screen.getByRole("group", { name: "群众A 成员预览" });
    expect(members.textContent).toBe("路人乙");
    expect(screen.queryByRole("group", { name: "角色分组" })).toBeNull();
    fireEvent.change(search, { target: { value: "无此物" } });
    expect(screen.getByText("未搜索到内容")).toBeTruthy();
    expect(screen.queryByRole("tree")).toBeNull();
  });

  it("a camera object linked to a shot makes that shot active", () => {
    const id = store().addCameraShot();
    const other = store().addCameraShot();
    store().setActiveCamera(other);
    const linked = store().project.objects.find((o) => o.linkedCameraId === id)!;
    render(<SceneHierarchy />);
    fireEvent.click(row(linked.name));
    expect(store().project.activeCameraId).toBe(id);
  });

  it("a crowd that is gone is forgotten: a new one under its id starts closed", () => {
    render(<SceneHierarchy />);
    fireEvent.click(screen.getByRole("button", { name: "展开 群众A" }));
    expect(screen.getByRole("group", { name: "群众A 成员预览" })).toBeTruthy();
    act(() => {
      store().selectCrowd("cr");
      store().deleteSelectedObject();
    });
    expect(screen.queryByRole("button", { name: "收起 群众A" })).toBeNull();
    act(() =>
      useDirectorStore.setState((s) => ({
        project: { ...s.project, objects: [...s.project.objects, character("m3", "路人丙", true)] },
      })),
    );
    expect(screen.getByRole("button", { name: "展开 群众A" })).toBeTruthy();
    expect(screen.queryByRole("group", { name: "群众A 成员预览" })).toBeNull();
  });

  it("the visibility and lock switches do not select", () => {
    render(<SceneHierarchy />);
    fireEvent.click(screen.getByRole("button", { name: "英雄 可见性" }));
    fireEvent.click(screen.getByRole("button", { name: "英雄 锁定" }));
    expect(objectById("h")).toMatchObject({ visible: false, locked: true });
    expect(primaryObjectId(store())).toBeNull();
  });
});

describe("the model inspector", () => {
  it("统一缩放 scales all three axes; a typed 5 waits for the box to be left, then 3", async () => {
    const { PropInspector } = await import("./ObjectInspector");
    const box = store().addGeometryPrimitive("box");
    store().selectObject(box);
    render(<PropInspector />);
    expect(screen.getByRole("region", { name: "模型右侧属性面板" })).toBeTruthy();
    fireEvent.change(screen.getByRole("slider", { name: "模型统一缩放滑杆" }), {
      target: { value: "2" },
    });
    expect(objectById(box).transform.scale).toEqual([2, 2, 2]);
    const number = screen.getByRole("spinbutton", { name: "模型统一缩放" });
    fireEvent.focus(number);
    fireEvent.change(number, { target: { value: "5" } });
    expect(objectById(box).transform.scale).toEqual([2, 2, 2]);
    fireEvent.blur(number);
    expect(objectById(box).transform.scale).toEqual([3, 3, 3]);
  });
});

describe("row selection", () => {
  const crowdRow: HierarchyRow = {
    id: "cr",
    name: "群众A",
    icon: "crowd",
    objectIds: ["m1", "m2"],
    crowdId: "cr",
    members: [],
  };
  const plain: HierarchyRow = { id: "h", name: "英雄", icon: "character", objectIds: ["h"] };
  const state = (over: Partial<Parameters<typeof rowSelected>[1]>) => ({
    selectedCrowdId: null,
    selectedObjectIds: [],
    ...over,
  });
  it.each([
    ["a crowd whose crowd is selected", crowdRow, { selectedCrowdId: "cr" }, true],
    ["a crowd whose members are all picked", crowdRow, { selectedObjectIds: ["m2", "m1"] }, true],
    ["a crowd with one member picked", crowdRow, { selectedObjectIds: ["m1"] }, false],
    [
      "a crowd whose last member is the primary alone",
      crowdRow,
      { selectedObjectIds: ["m2"] },
      false,
    ],
    ["a row among the picked", plain, { selectedObjectIds: ["x", "h"] }, true],
    ["a row not among the picked", plain, { selectedObjectIds: ["x"] }, false],
    ["a row picked alone", plain, { selectedObjectIds: ["h"] }, true],
    ["a row with nothing picked", plain, {}, false],
  ])("%s", (_what, row, over, selected) => {
    expect(rowSelected(row, state(over))).toBe(selected);
  });
});

describe("the scene inspector's background", () => {
  const pick = (name: string) =>
    fireEvent.change(screen.getByLabelText("选择全景图文件"), {
      target: { files: [new File(["x"], name)] },
    });

  it("a refused photo shows why and keeps the panorama there was", async () => {
    panorama.next = async () => ({
      id: "p1",
      fileName: "old.jpg",
      name: "old",
      projectionMode: "equirectangular",
      url: "director-asset://local/p1",
      storageKey: "p1",
      byteLength: 10,
    });
    render(<SceneInspector />);
    expect(screen.getByText("可选：加入一张环境全景图")).toBeTruthy();
    pick("old.jpg");
    await screen.findByRole("button", { name: "更换全景图" });
    const kept = store().project.panoramaAssetId;
    expect(kept).toBeTruthy();
    expect(
      (screen.getByRole("button", { name: "恢复全景默认方向" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    expect(screen.getByRole("spinbutton", { name: "全景亮度" })).toBeTruthy();
    panorama.next = async () => {
      throw new Error("全景图过大（上限 64 MB、16384 像素），请缩小后再导入");
    };
    pick("huge.png");
    expect((await screen.findByRole("alert")).textContent).toBe(
      "全景图过大（上限 64 MB、16384 像素），请缩小后再导入",
    );
    expect(store().project.panoramaAssetId).toBe(kept);
    panorama.next = async () => {
      throw new Error("");
    };
    pick("odd.png");
    await screen.findByText("全景图导入失败，请重新选择图片");
    fireEvent.click(screen.getByRole("button", { name: "删除全景图" }));
    expect(store().project.panoramaAssetId).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("a number typed while the selection changes", () => {
  it.each([
    ["typed at once", false],
    ["typed after a click on the box", true],
  ])("lands on the object the box shows: %s", async (_, clickFirst) => {
    const { PropInspector } = await import("./ObjectInspector");
    const first = store().addGeometryPrimitive("box");
    const second = store().addGeometryPrimitive("sphere");
    const secondX = objectById(second).transform.position[0];
    store().selectObject(first);
    render(<PropInspector />);
    const x = screen.getByRole("spinbutton", { name: "模型位置 X" }) as HTMLInputElement;
    fireEvent.focus(x);
    fireEvent.change(x, { target: { value: "3" } });
    fireEvent.keyDown(x, { key: "Enter" });
    expect(objectById(first).transform.position[0]).toBe(3);
    // the box keeps the focus while the selection moves to another object
    act(() => store().selectObject(second));
    expect(x.value).toBe(String(secondX));
    if (clickFirst) {
      fireEvent.pointerDown(x);
      fireEvent.click(x);
    }
    fireEvent.change(x, { target: { value: "-2" } });
    fireEvent.keyDown(x, { key: "Enter" });
    fireEvent.blur(x);
    expect(objectById(second).transform.position[0]).toBe(-2);
    expect(objectById(first).transform.position[0]).toBe(3);
    // each object's edit is its own undo step
    act(() => store().undo());
    expect(objectById(second).transform.position[0]).toBe(secondX);
    expect(objectById(first).transform.position[0]).toBe(3);
  });

  it("goes to the object it was typed for when the box is left", async () => {
    const { PropInspector } = await import("./ObjectInspector");
    const first = store().addGeometryPrimitive("box");
    const second = store().addGeometryPrimitive("sphere");
    store().selectObject(first);
    render(<PropInspector />);
    const number = screen.getByRole("spinbutton", { name: "模型统一缩放" });
    fireEvent.focus(number);
    fireEvent.change(number, { target: { value: "2.5" } });
    act(() => store().selectObject(second));
    fireEvent.blur(number);
    expect(objectById(first).transform.scale).toEqual([2.5, 2.5, 2.5]);
    expect(objectById(second).transform.scale).toEqual([1, 1, 1]);
    // and the box now shows the selected object's own value
    expect(
      (screen.getByRole("spinbutton", { name: "模型统一缩放" }) as HTMLInputElement).value,
    ).toBe("1");
  });
  it("is written when the box goes away while it is being typed in", async () => {
    const { PropInspector } = await import("./ObjectInspector");
    const first = store().addGeometryPrimitive("box");
    store().selectObject(first);
    const view = render(<PropInspector />);
    const number = screen.getByRole("spinbutton", { name: "模型统一缩放" });
    fireEvent.focus(number);
    // past the range it is not written while typing; leaving the box would clamp it
    fireEvent.change(number, { target: { value: "5" } });
    expect(objectById(first).transform.scale).toEqual([1, 1, 1]);
    view.unmount();
    expect(objectById(first).transform.scale).toEqual([3, 3, 3]);
  });
});
