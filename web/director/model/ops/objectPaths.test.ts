// @vitest-environment node
import { describe, expect, it } from "vitest";
import { character, objectOf, prop, sceneWith } from "../../../tests/director/scene";
import { objectPath } from "../paths";
import type { DirectorProject } from "../records";
import {
  activeDuration,
  addObjectKeyframe,
  addRoutePoint,
  deleteObjectKeyframe,
  editObjectPath,
  insertObjectKeyframeAfter,
  updateObjectKeyframe,
  updateObjectPath,
} from "./objectPaths";

const route = (p: DirectorProject, id = "a") => objectPath(objectOf(p, id))?.keyframes ?? [];
/** Character "a" with `n` route points added. */
function walker(n: number): DirectorProject {
  let p = sceneWith(
    character("a", 0, {
      characterRig: {
        rigType: "mixamo",
        posePresetId: "stand",
        actionPresetId: "walk",
        controls: {},
      },
    }),
  );
  for (let i = 0; i < n; i++) p = addRoutePoint(p, "a")!.project;
  return p;
}

describe("editObjectPath", () => {
  it.each([
    ["an unknown object", "nope"],
    ["a camera body", "cam_object_1"],
  ])("%s has no route", (_, id) => {
    expect(editObjectPath(sceneWith(), id, (path) => ({ path }))).toBeNull();
  });
  it("a prop has one", () => {
    expect(editObjectPath(sceneWith(prop("p")), "p", (path) => ({ path }))).not.toBeNull();
  });
});

describe("activeDuration", () => {
  it.each([
    ["the active camera's path", "cam_1", 6],
    ["no active camera", null, 6],
  ])("%s", (_, active, want) => {
    expect(activeDuration({ ...sceneWith(), activeCameraId: active })).toBe(want);
  });
  it("follows the active camera's duration", () => {
    const p = sceneWith();
    const c = { ...p.cameras[0], motionPath: { ...p.cameras[0].motionPath!, duration: 12 } };
    expect(activeDuration({ ...p, cameras: [c] })).toBe(12);
  });
});

describe("addObjectKeyframe", () => {
  it("records where the object stands, at the time clamped to 0..1, playing the rig's action", () => {
    const e = addObjectKeyframe(walker(0), "a", 3)!;
    expect(route(e.project)[0]).toMatchObject({
      id: e.made,
      time: 1,
      actionPresetId: "walk",
      facingMode: "path",
    });
  });
  it("a keyframe that close takes the new place and keeps its own action", () => {
    const p = walker(2);
    const [first] = route(p);
    const moved = {
      ...p,
      objects: p.objects.map((o) =>
        o.id === "a"
          ? { ...o, transform: { ...o.transform, position: [5, 0, 5] as [number, number, number] } }
          : o,
      ),
    };
    const e = addObjectKeyframe(moved, "a", 0.004)!;
    expect(e.made).toBe(first.id);
    expect(route(e.project)).toHaveLength(2);
    expect(route(e.project)[0].transform.position).toEqual([5, 0, 5]);
  });
  it("a prop's keyframe faces as set", () => {
    const e = addObjectKeyframe(sceneWith(prop("p")), "p", 0.5)!;
    expect(route(e.project, "p")[0].facingMode).toBe("manual");
  });
});

describe("addRoutePoint", () => {
  it.each([
    [1, [0]],
    [2, [0, 1]],
    [3, [0, 0.5, 1]],
  ])("%s points are spread evenly", (n, times) => {
    expect(route(walker(n)).map((k) => k.time)).toEqual(times);
  });
  it("selects the new point at its time and stops playback", () => {
    const e = addRoutePoint(walker(1), "a")!;
    expect(e).toMatchObject({ select: e.made, progress: 1, stop: true });
  });
  it("only a character walks a route", () => {
    expect(addRoutePoint(sceneWith(prop("p")), "p")).toBeNull();
  });
});

describe("insertObjectKeyframeAfter", () => {
  it("goes halfway and takes the action and facing of the point it follows", () => {
    const p = walker(2);
    const e = insertObjectKeyframeAfter(p, "a", route(p)[0].id)!;
    expect(route(e.project).map((k) => k.time)).toEqual([0, 0.5, 1]);
    expect(route(e.project)[1]).toMatchObject({
      actionPresetId: "walk",
      facingMode: "path",
      id: e.select,
    });
  });
  it.each([
    ["the last point", 1],
    ["an unknown point", -1],
  ])("after %s nothing is inserted", (_, index) => {
    const p = walker(2);
    expect(insertObjectKeyframeAfter(p, "a", index < 0 ? "nope" : route(p)[index].id)).toBeNull();
  });
});

describe("updateObjectKeyframe", () => {
  it.each([
    ["facing anything but the path is manual", { facingMode: "odd" }, { facingMode: "manual" }],
    ["anything but a hold passes", { pointBehavior: null }, { pointBehavior: "pass" }],
    ["a negative hold is none", { holdSeconds: -3 }, { holdSeconds: 0 }],
    ["no hold action is the current one", { holdAction: null }, { holdAction: "current" }],
    ["a time is clamped", { time: 4 }, { time: 1 }],
    ["a time that is not a number is ignored", { time: NaN }, { time: 0 }],
    ["no action is none", { actionPresetId: undefined }, { actionPresetId: null }],
  ])("%s", (_, patch, want) => {
    const p = walker(2);
    const out = updateObjectKeyframe(p, "a", route(p)[0].id, patch as never)!.project;
    expect(route(out)[0]).toMatchObject(want);
  });
  it("a time of its own makes the route's timing custom", () => {
    const p = walker(3);
    const out = updateObjectKeyframe(p, "a", route(p)[1].id, { time: 0.3 })!.project;
    expect(objectPath(objectOf(out, "a"))?.speedMode).toBe("custom");
  });
  it("an unknown keyframe is null", () => {
    expect(updateObjectKeyframe(walker(1), "a", "nope", { time: 0 })).toBeNull();
  });
});

describe("updateObjectPath", () => {
  it("patches the route and makes it sound", () => {
    const out = updateObjectPath(walker(2), "a", { interpolation: "odd" as never })!.project;
    expect(objectPath(objectOf(out, "a"))?.interpolation).toBe("smooth");
  });
});

describe("deleteObjectKeyframe", () => {
  it("takes the point away; an unknown one is null", () => {
    const p = walker(2);
    expect(route(deleteObjectKeyframe(p, "a", route(p)[0].id)!.project)).toHaveLength(1);
    expect(deleteObjectKeyframe(p, "a", "nope")).toBeNull();
  });
});
