// @vitest-environment node
import { describe, expect, it } from "vitest";
import { objectOf, sceneWith } from "../../../tests/director/scene";
import { addCameraShot, addCaptures, motionCamera, updateCamera } from "./cameras";

describe("addCameraShot", () => {
  it("adds a camera with its body and makes it the active one", () => {
    const made = addCameraShot(sceneWith());
    expect(made).toMatchObject({ id: "cam_2", bodyId: "cam_object_2" });
    expect(made.project.activeCameraId).toBe("cam_2");
    expect(objectOf(made.project, "cam_object_2")).toMatchObject({
      kind: "camera",
      linkedCameraId: "cam_2",
      name: "机位02",
    });
    expect(made.project.cameras[1].transform.position).toEqual([2.4, 2.2, 9]);
  });
  it("looks as the view does, its field of view clamped and bad parts replaced", () => {
    const made = addCameraShot(sceneWith(), {
      fov: 500,
      position: [0, 1, NaN] as never,
      target: "x" as never,
    });
    const camera = made.project.cameras[1];
    expect(camera.fov).toBe(120);
    expect(camera.target).toEqual([0, 1.05, 0]);
  });
});

describe("motionCamera", () => {
  it.each([
    ["the active camera", "cam_1", "cam_1", false],
    ["the first when none is active", null, "cam_1", true],
  ])("%s", (_, active, id, changed) => {
    const p = { ...sceneWith(), activeCameraId: active };
    const out = motionCamera(p);
    expect(out.id).toBe(id);
    expect(out.project !== p).toBe(changed);
  });
  it("a scene without cameras gets a virtual one without a body", () => {
    const out = motionCamera({ ...sceneWith(), cameras: [], activeCameraId: null });
    expect(out.id).toBe("motion_cam_1");
    expect(out.project.cameras[0]).toMatchObject({
      isVirtual: true,
      name: "自动运镜镜头",
      fov: 50,
    });
    expect(out.project.objects.some((o) => o.linkedCameraId === out.id)).toBe(false);
  });
});

describe("addCaptures", () => {
  const c = (url: string, storageKey = "") => ({ url, storageKey });
  it("numbers on from the largest index, names them after the camera and shows the last", () => {
    const once = addCaptures(sceneWith(), "cam_1", [c("a", "ka"), c("b", "kb")]);
    const camera = once.cameras[0];
    expect(camera.captures.map((x) => [x.id, x.index, x.name])).toEqual([
      ["cam_1-capture-01", 1, "机位01-截图01"],
      ["cam_1-capture-02", 2, "机位01-截图02"],
    ]);
    expect(camera.lastCaptureUrl).toBe("b");
    const gap = { ...once, cameras: [{ ...camera, captures: [camera.captures[1]] }] };
    expect(addCaptures(gap, "cam_1", [c("d")]).cameras[0].captures[1].index).toBe(3);
  });
  it.each([
    ["no captures", "cam_1", []],
    ["only inline pictures", "cam_1", [c("data:image/png;base64,AA")]],
    ["an unknown camera", "nope", [c("a")]],
    ["nothing at all", "cam_1", null],
  ])("%s change nothing", (_, cameraId, list) => {
    const p = sceneWith();
    expect(addCaptures(p, cameraId, list)).toBe(p);
  });
  it("no camera named: the active one", () => {
    expect(addCaptures(sceneWith(), null, [c("a")]).cameras[0].captures).toHaveLength(1);
  });
});

describe("updateCamera", () => {
  it("keeps its id, clamps its field of view and moves its body with it", () => {
    const out = updateCamera(sceneWith(), "cam_1", {
      id: "other",
      fov: 1,
      transform: { position: [1, 2, 3] } as never,
    });
    expect(out.cameras[0]).toMatchObject({ id: "cam_1", fov: 10 });
    expect(objectOf(out, "cam_object_1").transform.position).toEqual([1, 2, 3]);
  });
  it("a path given is made sound", () => {
    const out = updateCamera(sceneWith(), "cam_1", {
      motionPath: { keyframes: [{ time: 5 }] } as never,
    });
    expect(out.cameras[0].motionPath?.keyframes[0].time).toBe(1);
  });
  it.each([
    ["an unknown camera", "nope", { fov: 30 }],
    ["the same values", "cam_1", { name: "机位01" }],
  ])("%s leaves the scene as it is", (_, id, patch) => {
    const p = sceneWith();
    expect(updateCamera(p, id, patch)).toBe(p);
  });
});
