import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initialDirectorState, useDirectorStore } from "../store";
import { chooseInspector } from "./chooseInspector";
import { filterSections, hierarchySections } from "./hierarchy";
import { SceneInspector } from "./SceneInspector";
import { CameraInspector } from "./CameraInspector";
import { EasingPicker } from "./fields";
import type { DirectorProject, SceneObject } from "../model/records";
import { objectTimeline } from "../model/paths";
import { activeCameraOf } from "./shellClasses";
import { prop } from "../../tests/director/scene";

// The canvas (WebGL) and the stored files are not here: thumbnails read nothing, the scene's
// file layer only records that it was asked to write.
const persistence = vi.hoisted(() => ({ flushed: 0 }));
vi.mock("../scenePersistence", () => ({
  openDeskScene: async () => {},
  flushScene: async () => {
    persistence.flushed += 1;
  },
}));
vi.mock("../modelFiles", () => ({ useAssetObjectUrl: () => undefined }));

const store = () => useDirectorStore.getState();

beforeEach(() => {
  useDirectorStore.setState(initialDirectorState());
});
afterEach(() => cleanup());

const object = (over: Partial<SceneObject>): SceneObject => prop("o", 0, over);

function withObjects(objects: SceneObject[], assets: DirectorProject["assets"] = []) {
  useDirectorStore.setState((s) => ({ project: { ...s.project, objects, assets } }));
}

/** A camera with two captures, active and selected by its object. */
function cameraWithCaptures() {
  const id = store().addCameraShot();
  store().addCameraCaptures(id, [
    { url: "director-asset://local/k1", storageKey: "k1" },
    { url: "director-asset://local/k2", storageKey: "k2" },
  ]);
  const obj = store().project.objects.find((o) => o.linkedCameraId === id)!;
  store().setActiveCamera(id);
  return { id, objectId: obj.id };
}

describe("the inspector chosen", () => {
  const modelAsset = {
    id: "a1",
    kind: "prop" as const,
    sourceType: "model" as const,
    fileName: "x.glb",
    name: "x",
    url: "",
    assetSource: "local" as const,
  };
  it.each([
    [
      "scene mode in the director view",
      { directorInspectorMode: "scene", selectedObjectIds: ["c"] },
      "scene",
    ],
    ["a crowd", { selectedCrowdId: "crowd1" }, "character"],
    ["a character", { selectedObjectIds: ["c"] }, "character"],
    ["a prop", { selectedObjectIds: ["p"] }, "model"],
    ["a model asset", { selectedObjectIds: ["m"] }, "model"],
    ["a camera object", { selectedObjectIds: ["k"] }, "camera"],
    ["nothing in the camera view", { viewMode: "camera" }, "camera"],
    [
      "scene mode in the camera view",
      { viewMode: "camera", directorInspectorMode: "scene" },
      "camera",
    ],
    ["nothing", {}, "scene"],
  ])("for %s", (_what, over, kind) => {
    withObjects(
      [
        object({ id: "c", kind: "character" }),
        object({ id: "p", kind: "prop" }),
        object({ id: "m", kind: "camera", assetRefId: "a1" }),
        object({ id: "k", kind: "camera" }),
      ],
      [modelAsset],
    );
    useDirectorStore.setState(over as never);
    expect(chooseInspector(store())).toBe(kind);
  });
});

describe("the scene list", () => {
  const crowd = (id: string, name: string) =>
    object({ id, name, kind: "character", crowdId: "cr", crowdLabel: "群众A" });
  const objects = [
    object({ id: "h", name: "英雄", kind: "character" }),
    crowd("m1", "路人甲"),
    object({ id: "box", name: "立方体" }),
    crowd("m2", "路人乙"),
    object({ id: "lib", name: "沙发", assetRefId: "gone" }),
    object({ id: "cam", name: "机位1", kind: "camera" }),
  ];
  const project = () => ({ ...store().project, objects, assets: [] });
  const names = (search: string) =>
    filterSections(hierarchySections(project()), search).map((s) => [
      s.key,
      s.rows.map((r) => [r.name, ...(r.members?.map((m) => m.name) ?? [])]),
    ]);
  it.each([
    [
      "",
      [
        ["characters", [["英雄"]]],
        ["crowd", [["群众A", "路人甲", "路人乙"]]],
        ["geometry", [["立方体"]]],
        ["my-models", [["沙发"]]],
        ["cameras", [["机位1"]]],
      ],
    ],
    ["乙", [["crowd", [["群众A", "路人乙"]]]]],
    ["群众", [["crowd", [["群众A", "路人甲", "路人乙"]]]]],
    ["  沙发 ", [["my-models", [["沙发"]]]]],
    ["无此物", []],
  ])("searching %j", (search, expected) => {
    expect(names(search)).toEqual(expected);
  });
});

describe("numbers typed into the inspectors", () => {
  it("场景缩放: 5 is held until the box is left, then clamps to 3; 0 is never written", () => {
    render(<SceneInspector />);
    const box = screen.getByRole("spinbutton", { name: "场景缩放" });
    fireEvent.focus(box);
    fireEvent.change(box, { target: { value: "0" } });
    fireEvent.change(box, { target: { value: "5" } });
    expect(store().project.scene.scale).toBe(1);
    fireEvent.blur(box);
    expect(store().project.scene.scale).toBe(3);
    expect((box as HTMLInputElement).value).toBe("3");
    fireEvent.focus(box);
    fireEvent.change(box, { target: { value: "1.5" } });
    expect(store().project.scene.scale).toBe(1.5);
    fireEvent.change(box, { target: { value: "abc" } });
    fireEvent.blur(box);
    expect(store().project.scene.scale).toBe(1.5);
  });

  it("机位 FOV: 0 becomes 10 when committed", () => {
    const { id } = cameraWithCaptures();
    render(<CameraInspector />);
    const box = screen.getByRole("spinbutton", { name: "机位 FOV" });
    fireEvent.focus(box);
    fireEvent.change(box, { target: { value: "0" } });
    expect(store().project.cameras.find((c) => c.id === id)!.fov).toBe(50);
    fireEvent.keyDown(box, { key: "Enter" });
    expect(store().project.cameras.find((c) => c.id === id)!.fov).toBe(10);
  });

  it("镜头时长: 45 changes nothing until the box is left, then 30", () => {
    const { id } = cameraWithCaptures();
    store().addCameraMotionKeyframe(id);
    render(<CameraInspector />);
    fireEvent.click(screen.getByRole("button", { name: "轨迹" }));
    const box = screen.getByRole("spinbutton", { name: "摄影机轨迹时长" });
    const duration = () => store().project.cameras.find((c) => c.id === id)!.motionPath.duration;
    const before = duration();
    fireEvent.focus(box);
    fireEvent.change(box, { target: { value: "20" } });
    fireEvent.change(box, { target: { value: "45" } });
    expect(duration()).toBe(before);
    fireEvent.blur(box);
    expect(duration()).toBe(30);
    expect((box as HTMLInputElement).value).toBe("30");
  });
});

describe("the desk", () => {
  async function desk() {
    const { DirectorDesk } = await import("../DirectorDesk");
    return render(<DirectorDesk />);
  }

  it("asks before Delete takes cameras with their captures; cancel keeps them", async () => {
    const { id, objectId } = cameraWithCaptures();
    store().selectObject(objectId);
    await desk();
    fireEvent.keyDown(window, { key: "Delete" });
    expect(screen.getByRole("alertdialog").textContent).toContain(
      "将删除 1 个机位及其 2 张截图，确定删除？",
    );
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(store().project.cameras.some((c) => c.id === id)).toBe(true);
    fireEvent.keyDown(window, { key: "Backspace" });
    fireEvent.click(screen.getByRole("button", { name: "确认" }));
    expect(store().project.cameras.some((c) => c.id === id)).toBe(false);
  });

  it("asks before clearing all captures; cancel keeps them", async () => {
    const { id } = cameraWithCaptures();
    useDirectorStore.setState({ viewMode: "camera" });
    render(<CameraInspector />);
    fireEvent.click(screen.getByRole("button", { name: "摄像机截图" }));
    fireEvent.click(screen.getByRole("button", { name: "清空全部" }));
    expect(screen.getByRole("alertdialog").textContent).toContain("确定清空全部 2 张机位截图？");
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    const captures = () => store().project.cameras.find((c) => c.id === id)!.captures;
    expect(captures()).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "清空全部" }));
    fireEvent.click(screen.getByRole("button", { name: "确认" }));
    expect(captures()).toEqual([]);
    expect(screen.getByText("暂无摄像机截图")).toBeTruthy();
  });

  it("keys typed in a field stay there; outside it they undo and delete", async () => {
    withObjects([object({ id: "p", name: "箱子" })]);
    store().selectObject("p");
    store().updateObjectName("p", "大箱子");
    useDirectorStore.setState({ viewportPanelsCollapsed: false });
    await desk();
    const search = screen.getByRole("searchbox", { name: "搜索场景内容" });
    search.focus();
    fireEvent.keyDown(search, { key: "z", ctrlKey: true });
    fireEvent.keyDown(search, { key: "Backspace" });
    expect(store().project.objects.map((o) => o.name)).toEqual(["大箱子"]);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(store().project.objects.map((o) => o.name)).toEqual(["箱子"]);
    fireEvent.keyDown(window, { key: "y", ctrlKey: true });
    expect(store().project.objects.map((o) => o.name)).toEqual(["大箱子"]);
    fireEvent.keyDown(window, { key: "Delete" });
    expect(store().project.objects).toEqual([]);
  });

  it("shows a failed scene write and writes what is pending when it closes", async () => {
    useDirectorStore.setState({ persistenceError: "场景保存失败：磁盘已满" });
    const view = await desk();
    expect(screen.getByRole("alert").textContent).toBe("场景保存失败：磁盘已满");
    expect(screen.getByRole("button", { name: "← 返回画布" }).className).toBe(
      "back-btn director-back-btn",
    );
    const before = persistence.flushed;
    view.unmount();
    await act(async () => {});
    expect(persistence.flushed).toBe(before + 1);
  });
});

describe("the character inspector", () => {
  it("the built-in mannequin offers no imported actions and shows each action's own length", async () => {
    const { CharacterInspector } = await import("./CharacterInspector");
    const id = store().addPresetCharacter();
    store().selectObject(id);
    render(<CharacterInspector />);
    fireEvent.click(screen.getByRole("button", { name: "动作" }));
    const importButton = screen.getByRole("button", { name: "导入动作" }) as HTMLButtonElement;
    expect(importButton.disabled).toBe(true);
    expect(importButton.title).toBe("内置人偶只支持内置动作");
    const walk = screen.getAllByRole("button", { name: /^播放动作 / })[0];
    expect(walk.textContent).toMatch(/\d\.\d\d 秒$/);
    fireEvent.click(walk);
    expect(
      store().project.objects.find((o) => o.id === id)!.characterRig?.actionPresetId,
    ).toBeTruthy();
  });
});

describe("the easing picker", () => {
  it.each([
    [undefined, "直线"],
    [[0.42, 0, 0.58, 1], "两头柔和"],
    [[0.42, 0, 0.5800004, 1], "两头柔和"],
    [[0.3, 0.1, 0.7, 0.9], "直线"],
  ])("shows %j as %s and writes a copy of the pressed curve", (curve, pressed) => {
    const onChange = vi.fn();
    render(<EasingPicker label="人物段内节奏" curve={curve} onChange={onChange} />);
    const group = screen.getByRole("group", { name: "人物段内节奏" });
    expect(group.querySelector("[aria-pressed=true]")?.textContent).toBe(pressed);
    fireEvent.click(screen.getByRole("button", { name: "慢起" }));
    expect(onChange).toHaveBeenCalledWith([0.42, 0, 1, 1]);
    cleanup();
  });
});

describe("the dropdown", () => {
  it("opens from the keyboard, closes on Escape or a press outside, and writes the chosen option", () => {
    render(<SceneInspector />);
    const button = screen.getByRole("button", { name: "地面材质" });
    expect(button.textContent).toBe("摄影棚");
    const list = () => screen.queryByRole("listbox", { name: "地面材质" });
    for (const key of ["ArrowDown", "Enter", " "]) {
      fireEvent.keyDown(button, { key });
      expect(list()).not.toBeNull();
      fireEvent.keyDown(screen.getByRole("option", { name: "摄影棚" }), { key: "Escape" });
      expect(list()).toBeNull();
    }
    fireEvent.click(button);
    fireEvent.pointerDown(document.body);
    expect(list()).toBeNull();
    expect(store().project.scene.groundMaterialPreset).toBe("studio");
    fireEvent.click(button);
    fireEvent.pointerDown(screen.getByRole("option", { name: "木地板" }));
    fireEvent.click(screen.getByRole("option", { name: "木地板" }));
    expect(list()).toBeNull();
    expect(store().project.scene.groundMaterialPreset).toBe("wood");
    expect(button.textContent).toBe("木地板");
  });

  it("shows 请选择 without options and ignores a disabled option", async () => {
    const { Dropdown } = await import("./Dropdown");
    const onChange = vi.fn();
    render(
      <>
        <Dropdown name="空" value="x" onChange={onChange} />
        <Dropdown name="子项" value="none" onChange={onChange}>
          <option value="a">甲</option>
          <option value="b" disabled>
            乙
          </option>
        </Dropdown>
      </>,
    );
    expect(screen.getByRole("button", { name: "空" }).textContent).toBe("请选择");
    const button = screen.getByRole("button", { name: "子项" });
    expect(button.textContent).toBe("甲");
    fireEvent.click(button);
    const b = screen.getByRole("option", { name: "乙" });
    expect(b.getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(b);
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole("listbox", { name: "子项" })).not.toBeNull();
    fireEvent.click(screen.getByRole("option", { name: "甲" }));
    expect(screen.queryByRole("listbox", { name: "子项" })).toBeNull();
  });
});

describe("axis drag handles", () => {
  const x = () => store().project.scene.position[0];
  it("a 25 px drag is 2 steps and one undo step; other buttons do nothing", () => {
    render(<SceneInspector />);
    const handle = screen.getByRole("button", { name: "场景平移 X 拖动调整" });
    expect(handle.textContent).toBe("X");
    fireEvent.pointerDown(handle, { button: 2, clientX: 100 });
    fireEvent.pointerMove(document, { clientX: 150 });
    fireEvent.pointerUp(document);
    expect(x()).toBe(0);
    const before = store().undoStack.length;
    let writes = 0;
    const stop = useDirectorStore.subscribe((now, then) => {
      if (now.project !== then.project) writes += 1;
    });
    fireEvent.pointerDown(handle, { button: 0, clientX: 100 });
    fireEvent.pointerMove(document, { clientX: 112 });
    expect(x()).toBe(0.1);
    fireEvent.pointerMove(document, { clientX: 125 });
    fireEvent.pointerMove(document, { clientX: 124 });
    fireEvent.pointerUp(document);
    stop();
    expect(x()).toBe(0.2);
    expect(writes).toBe(2);
    expect((screen.getByRole("spinbutton", { name: "场景平移 X" }) as HTMLInputElement).value).toBe(
      "0.2",
    );
    expect(store().undoStack.length).toBe(before + 1);
    fireEvent.pointerMove(document, { clientX: 200 });
    expect(x()).toBe(0.2);
    store().undo();
    expect(x()).toBe(0);
  });

  it("Arrow Up and Arrow Down on the handle step the value", () => {
    render(<SceneInspector />);
    const handle = screen.getByRole("button", { name: "场景平移 Y 拖动调整" });
    fireEvent.keyDown(handle, { key: "ArrowUp" });
    fireEvent.keyDown(handle, { key: "ArrowUp" });
    expect(store().project.scene.position[1]).toBe(0.2);
    fireEvent.keyDown(handle, { key: "ArrowDown" });
    expect(store().project.scene.position[1]).toBe(0.1);
  });
});

describe("the character's route tab", () => {
  /** A character with three route points, 1.5 and then 4.5 units apart, under "soft". */
  async function routedCharacter() {
    const { CharacterInspector } = await import("./CharacterInspector");
    const id = store().addPresetCharacter();
    store().selectObject(id);
    const points = [0, 1, 2].map(() => store().addCharacterRoutePoint(id)!);
    const path = () => store().project.objects.find((o) => o.id === id)!.motionPath!;
    const start = path().keyframes[0].transform.position;
    store().updateObjectMotionKeyframe(id, points[2], {
      transform: { position: [start[0], start[1], start[2] + 6] } as never,
    });
    store().updateObjectMotionPath(id, { speedMode: "soft" });
    render(<CharacterInspector />);
    fireEvent.click(screen.getByRole("button", { name: "路线" }));
    const object = () => store().project.objects.find((o) => o.id === id)!;
    return { id, points, path, object };
  }
  const choose = (name: string, option: string) => {
    fireEvent.click(screen.getByRole("button", { name }));
    fireEvent.click(screen.getByRole("option", { name: option }));
  };
  const duration = () => activeCameraOf(store())?.motionPath.duration ?? 6;

  it("柔和 → 自定义 keeps every point at its arrival", async () => {
    const { path, object } = await routedCharacter();
    const arrivals = objectTimeline(object(), duration())!.arrivals;
    expect(arrivals[1]).not.toBeCloseTo(0.5, 3);
    fireEvent.click(screen.getByRole("button", { name: "自定义" }));
    expect(path().speedMode).toBe("custom");
    expect(path().customEasing).toEqual([0, 0, 1, 1]);
    path().keyframes.forEach((k, i) => expect(k.time).toBeCloseTo(arrivals[i], 9));
    expect(screen.getByRole("group", { name: "人物段内节奏" })).not.toBeNull();
  });

  it("到达时间 is clamped between its neighbours and only a middle point under 自定义 has one", async () => {
    const { path, points } = await routedCharacter();
    fireEvent.click(screen.getByRole("button", { name: "选择路线点 2" }));
    const box = () =>
      screen.getByRole("spinbutton", { name: "路线点到达时间" }) as HTMLInputElement;
    expect(box().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "自定义" }));
    expect(box().disabled).toBe(false);
    const D = duration();
    const next = path().keyframes[2].time;
    fireEvent.focus(box());
    fireEvent.change(box(), { target: { value: "100" } });
    fireEvent.blur(box());
    const middle = () => path().keyframes.find((k) => k.id === points[1])!;
    expect(middle().time).toBeCloseTo((next * D - 0.1) / D, 9);
    fireEvent.focus(box());
    fireEvent.change(box(), { target: { value: "0" } });
    fireEvent.blur(box());
    expect(middle().time).toBeCloseTo(0.1 / D, 9);
    fireEvent.click(screen.getByRole("button", { name: "选择路线点 1" }));
    expect(box().disabled).toBe(true);
  });

  it("停留 is disabled on the last point and holds 1 s elsewhere", async () => {
    const { path, points } = await routedCharacter();
    const point = (i: number) => path().keyframes.find((k) => k.id === points[i])!;
    fireEvent.click(screen.getByRole("button", { name: "选择路线点 3" }));
    choose("人物路线点行为", "停留");
    expect(point(2).pointBehavior).toBe("pass");
    fireEvent.pointerDown(document.body);
    fireEvent.click(screen.getByRole("button", { name: "选择路线点 2" }));
    choose("人物路线点行为", "停留");
    expect(point(1)).toMatchObject({ pointBehavior: "hold", holdSeconds: 1 });
    expect(screen.getByRole("spinbutton", { name: "路线点停留时长" })).not.toBeNull();
    choose("人物路线点行为", "经过");
    expect(point(1)).toMatchObject({ pointBehavior: "pass", holdSeconds: 0 });
  });

  it("手动朝向 90 is stored as π/2", async () => {
    const { path, points } = await routedCharacter();
    fireEvent.click(screen.getByRole("button", { name: "选择路线点 2" }));
    choose("路线点朝向方式", "手动朝向");
    const box = screen.getByRole("spinbutton", { name: "路线点手动朝向" });
    fireEvent.focus(box);
    fireEvent.change(box, { target: { value: "90" } });
    fireEvent.blur(box);
    const k = path().keyframes.find((p) => p.id === points[1])!;
    expect(k.facingMode).toBe("manual");
    expect(k.transform.rotation[1]).toBeCloseTo(Math.PI / 2, 9);
  });

  it("inserts after the selected point, deletes it, and shows the hint without a selection", async () => {
    const { path, points } = await routedCharacter();
    fireEvent.click(screen.getByRole("button", { name: "选择路线点 3" }));
    expect(
      (screen.getByRole("button", { name: "在当前路线点后插入" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "选择路线点 1" }));
    fireEvent.click(screen.getByRole("button", { name: "在当前路线点后插入" }));
    expect(path().keyframes).toHaveLength(4);
    expect(path().keyframes[1].id).toBe(store().selectedObjectMotionKeyframeId);
    fireEvent.click(screen.getByRole("button", { name: "删除当前路线点" }));
    expect(path().keyframes.map((k) => k.id)).toEqual(points);
    expect(screen.getByText("添加第一个路线点后，可在场景里拖动编号点继续摆路线。")).not.toBeNull();
  });

  it("a crowd shows only its notice", async () => {
    const { CharacterInspector } = await import("./CharacterInspector");
    store().addCrowdCharacters({ bodyType: "mannequin", rows: 1, columns: 2, spacing: 1 });
    const crowdId = store().project.objects.find((o) => o.crowdId)!.crowdId!;
    store().selectCrowd(crowdId);
    render(<CharacterInspector />);
    fireEvent.click(screen.getByRole("button", { name: "路线" }));
    expect(screen.getByText("群众组暂不支持共用路线。请先选中单个人物。")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "添加点" })).toBeNull();
  });
});
