// @vitest-environment node
import { describe, expect, it } from "vitest";
import { sceneWith } from "../../../tests/director/scene";
import { cameraPath } from "../paths";
import type { DirectorProject } from "../records";
import {
  addCameraKeyframe,
  defaultKeyframe,
  deleteCameraKeyframe,
  editCameraPath,
  insertCameraKeyframeAfter,
  moveCameraKeyframe,
  recordCameraSnapshot,
  replaceCameraKeyframes,
  speedModeSwitch,
  translateCameraKeyframes,
  updateCameraKeyframe,
  updateCameraPath,
} from "./cameraPaths";

const keys = (p: DirectorProject) => cameraPath(p.cameras[0]).keyframes;
/** The default scene's camera with `n` keyframes added at its end. */
function withKeys(n: number): DirectorProject {
  let p = sceneWith();
  for (let i = 0; i < n; i++) p = addCameraKeyframe(p, "cam_1")!.project;
  return p;
}
const view = {
  fov: 30,
  position: [1, 2, 3] as [number, number, number],
  target: [0, 1, 0] as [number, number, number],
};

describe("editCameraPath", () => {
  it("an unknown camera, or an edit that declines, is null", () => {
    expect(editCameraPath(sceneWith(), "nope", (path) => ({ path }))).toBeNull();
    expect(editCameraPath(sceneWith(), "cam_1", () => null)).toBeNull();
  });
  it("a path left as it was keeps the camera", () => {
    const p = withKeys(2);
    expect(editCameraPath(p, "cam_1", (path) => ({ path: { ...path } }))!.project.cameras[0]).toBe(
      p.cameras[0],
    );
  });
});

describe("defaultKeyframe", () => {
  it("looks as the camera does, or as the view given", () => {
    const camera = sceneWith().cameras[0];
    expect(defaultKeyframe("k", 1, camera)).toMatchObject({
      id: "k",
      time: 1,
      position: camera.transform.position,
      pointBehavior: "pass",
    });
    expect(defaultKeyframe("k", 0, camera, { ...view, fov: 999 })).toMatchObject({
      position: [1, 2, 3],
      target: [0, 1, 0],
      fov: 120,
    });
  });
  it("a tracking camera's keyframe tracks the same object", () => {
    const camera = {
      ...sceneWith().cameras[0],
      targetMode: "object" as const,
      targetObjectId: "a",
    };
    expect(defaultKeyframe("k", 0, camera)).toMatchObject({
      targetMode: "object",
      targetObjectId: "a",
    });
  });
});

describe("addCameraKeyframe", () => {
  it.each([
    [1, [0]],
    [2, [0, 1]],
    [3, [0, 0.5, 1]],
  ])("%s keyframes are spread evenly", (n, times) => {
    expect(keys(withKeys(n)).map((k) => k.time)).toEqual(times);
  });
  it("selects the new one at its place and stops playback", () => {
    const e = addCameraKeyframe(withKeys(1), "cam_1")!;
    expect(e).toMatchObject({
      made: "cam_1_motion_key_2",
      select: "cam_1_motion_key_2",
      progress: 1,
      stop: true,
    });
  });
  it("an unknown camera is null", () => {
    expect(addCameraKeyframe(sceneWith(), "nope")).toBeNull();
  });
});

describe("insertCameraKeyframeAfter", () => {
  it("goes halfway, where the path passes", () => {
    const p = recordCameraSnapshot(withKeys(1), "cam_1", view)!.project;
    const e = insertCameraKeyframeAfter(p, "cam_1", keys(p)[0].id)!;
    expect(keys(e.project).map((k) => k.time)).toEqual([0, 0.5, 1]);
    expect(e).toMatchObject({ progress: 0.5, stop: true, select: e.made });
  });
  it.each([
    ["the last keyframe", 1],
    ["an unknown keyframe", -1],
  ])("after %s nothing is inserted", (_, index) => {
    const p = withKeys(2);
    const id = index < 0 ? "nope" : keys(p)[index].id;
    expect(insertCameraKeyframeAfter(p, "cam_1", id)).toBeNull();
  });
});

describe("recordCameraSnapshot", () => {
  it("into the keyframe being edited: selected at its time, playback stopped", () => {
    const p = withKeys(2);
    const edited = keys(p)[0];
    const e = recordCameraSnapshot(p, "cam_1", view, edited.id)!;
    expect(keys(e.project)[0]).toMatchObject({ position: [1, 2, 3], fov: 30 });
    expect(e).toMatchObject({ made: edited.id, progress: 0, stop: true });
  });
  it("at a time: a new keyframe there, playing on", () => {
    const e = recordCameraSnapshot(withKeys(2), "cam_1", view, null, 0.25)!;
    expect(e.progress).toBe(0.25);
    expect(e.stop).toBeUndefined();
    expect(keys(e.project).map((k) => k.time)).toEqual([0, 0.25, 1]);
  });
  it("a time out of range is clamped", () => {
    expect(recordCameraSnapshot(withKeys(1), "cam_1", view, null, 7)!.progress).toBe(1);
  });
  it("without a time: at the end, spread evenly", () => {
    expect(
      keys(recordCameraSnapshot(withKeys(2), "cam_1", view)!.project).map((k) => k.time),
    ).toEqual([0, 0.5, 1]);
  });
});

describe("speedModeSwitch", () => {
  it.each([
    ["a time", {}, { time: 0.5 }, true],
    ["a hold without a speed mode", {}, { pointBehavior: "hold" }, true],
    ["a hold with a speed mode", { speedMode: "uniform" }, { holdSeconds: 2 }, false],
    ["a position", {}, { position: [0, 0, 0] }, false],
  ])("%s: %s", (_, path, patch, want) => {
    expect(speedModeSwitch(path, patch)).toBe(want);
  });
});

describe("updateCameraKeyframe", () => {
  it("keeps its id and, for a time of its own, makes the timing custom", () => {
    const p = withKeys(3);
    const k = keys(p)[1];
    const out = updateCameraKeyframe(p, "cam_1", k.id, { id: "x", time: 0.3 } as never)!.project;
    expect(keys(out)[1]).toMatchObject({ id: k.id, time: 0.3 });
    expect(cameraPath(out.cameras[0]).speedMode).toBe("custom");
  });
  it("an unknown keyframe is null", () => {
    expect(updateCameraKeyframe(withKeys(1), "cam_1", "nope", { fov: 20 })).toBeNull();
  });
});

describe("deleteCameraKeyframe", () => {
  it.each([
    ["the first: the next is chosen", 0, 1, 0],
    ["the last: the one before", 2, 1, 1],
  ])("%s", (_, index, chosenIndex, progress) => {
    const p = withKeys(3);
    const e = deleteCameraKeyframe(p, "cam_1", keys(p)[index].id)!;
    expect(e.select).toBe(keys(p)[chosenIndex].id);
    expect(e.progress).toBe(progress);
    expect(keys(e.project).map((k) => k.time)).toEqual([0, 1]);
  });
  it("the only one: none chosen, back to the start", () => {
    const p = withKeys(1);
    expect(deleteCameraKeyframe(p, "cam_1", keys(p)[0].id)).toMatchObject({
      select: null,
      progress: 0,
    });
  });
  it("an unknown id keeps custom times", () => {
    expect(deleteCameraKeyframe(withKeys(2), "cam_1", "nope")).toBeNull();
  });
});

describe("moveCameraKeyframe", () => {
  it.each([
    ["one on", 0, 1, ["b", "a", "c"]],
    ["past the end stops there", 0, 9, ["b", "c", "a"]],
    ["a fraction counts whole steps", 2, -1.7, ["a", "c", "b"]],
  ])("%s", (_, index, step, order) => {
    const p = withKeys(3);
    const names = new Map(keys(p).map((k, i) => [k.id, "abc"[i]]));
    const e = moveCameraKeyframe(p, "cam_1", keys(p)[index].id, step)!;
    expect(keys(e.project).map((k) => names.get(k.id))).toEqual(order);
    expect(e.stop).toBe(true);
  });
  it.each([
    ["no step", 0],
    ["not a number", NaN],
  ])("%s moves nothing", (_, step) => {
    const p = withKeys(3);
    expect(moveCameraKeyframe(p, "cam_1", keys(p)[1].id, step)).toBeNull();
  });
});

describe("translateCameraKeyframes", () => {
  it("moves positions and targets of the given keyframes alike", () => {
    const p = withKeys(2);
    const [a, b] = keys(p);
    const out = translateCameraKeyframes(p, "cam_1", [b.id], [1, 0, NaN])!.project;
    expect(keys(out)[0]).toEqual(a);
    expect(keys(out)[1].position).toEqual([b.position[0] + 1, b.position[1], b.position[2]]);
    expect(keys(out)[1].target[0]).toBeCloseTo(b.target[0] + 1, 6);
  });
  it.each([
    ["no keyframes", [], [1, 0, 0]],
    ["no movement", ["x"], [0, 0.0000001, 0]],
    ["keyframes not on the path", ["nope"], [1, 0, 0]],
  ])("%s is null", (_, ids, delta) => {
    expect(translateCameraKeyframes(withKeys(2), "cam_1", ids, delta)).toBeNull();
  });
});

describe("replaceCameraKeyframes", () => {
  it("makes the new keyframes sound and selects the first at the start", () => {
    const e = replaceCameraKeyframes(
      sceneWith(),
      "cam_1",
      [
        { id: "x", time: 0.5 },
        { id: "y", time: 0 },
      ],
      100,
    )!;
    expect(keys(e.project).map((k) => k.id)).toEqual(["y", "x"]);
    expect(cameraPath(e.project.cameras[0]).duration).toBe(30);
    expect(e).toMatchObject({ select: "y", progress: 0, stop: true });
  });
  it("none: nothing selected", () => {
    expect(replaceCameraKeyframes(withKeys(2), "cam_1", [])!.select).toBeNull();
  });
});

describe("updateCameraPath", () => {
  it("patches the path and makes it sound", () => {
    const out = updateCameraPath(sceneWith(), "cam_1", { duration: 0, loop: true })!.project;
    expect(cameraPath(out.cameras[0])).toMatchObject({ duration: 0.5, loop: true });
  });
});
