import { describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../../tests/support/storageModes";
import { createDefaultProject } from "../model/project";
import type { Vec3 } from "../model/records";
import { useDirectorStore } from "../store";
import {
  cameraPointLook,
  cameraPointStates,
  currentRoutePoint,
  labelScale,
  routePointLook,
} from "./handles";

freshStorageEachTest();
const store = () => useDirectorStore.getState();

/** The default camera with three evenly spaced points in a line: arrivals 0, 0.5 and 1. */
function threePointCamera() {
  store().replaceProject(createDefaultProject());
  const ids = [0, 1, 2].map(() => store().addCameraMotionKeyframe("cam_1")!);
  ids.forEach((id, i) =>
    store().updateCameraMotionKeyframe("cam_1", id, { position: [i * 2, 1.6, 5] as Vec3 }),
  );
  return store().project.cameras[0];
}

describe("camera path point states", () => {
  it.each([
    ["stopped at the start", 0, false, ["idle", "idle", "idle"]],
    ["playing from the start", 0, true, ["reached", "approaching", "idle"]],
    ["paused inside the first segment", 0.3, false, ["reached", "approaching", "idle"]],
    ["just short of the middle point", 0.49995, true, ["reached", "reached", "approaching"]],
    ["well short of the middle point", 0.4998, true, ["reached", "approaching", "idle"]],
    ["past the middle point", 0.7, true, ["reached", "reached", "approaching"]],
    ["at the end", 1, false, ["reached", "reached", "reached"]],
  ])("%s (p = %s, playing %s)", (_, p, playing, want) => {
    expect(cameraPointStates(threePointCamera(), p, playing)).toEqual(want);
  });

  it.each([
    ["idle", false, 0.13, "#F5A65B", false],
    ["idle", true, 0.17, "#FFD09A", false],
    ["approaching", false, 0.17, "#FFF1C7", true],
    ["approaching", true, 0.17, "#FFF1C7", true],
    ["reached", false, 0.17, "#FFD08A", false],
    ["reached", true, 0.17, "#FFD08A", false],
  ] as const)("looks %s (selected %s): radius %s, %s, halo %s", (state, sel, r, colour, halo) => {
    expect(cameraPointLook(state, sel)).toEqual({ radius: r, colour, halo });
  });
});

describe("route point handles", () => {
  it.each([
    [false, false, 0.15, "#4ADE80", [0.27, 0.37, "#4ADE80"], [0.38, 0.44, "#166534", 0.72]],
    [true, false, 0.2, "#B9F7D0", [0.3, 0.43, "#B9F7D0"], [0.44, 0.5, "#166534", 0.95]],
    [false, true, 0.15, "#4ADE80", [0.27, 0.37, "#F4FFF7"], [0.38, 0.44, "#FFFFFF", 0.95]],
    [true, true, 0.2, "#B9F7D0", [0.3, 0.43, "#F4FFF7"], [0.44, 0.5, "#FFFFFF", 0.95]],
  ] as const)(
    "selected %s, active %s: sphere %s %s, ring %j, glow %j",
    (selected, active, radius, colour, ring, glow) => {
      const look = routePointLook(selected, active);
      expect([look.radius, look.colour]).toEqual([radius, colour]);
      expect(look.ring).toMatchObject({
        inner: ring[0],
        outer: ring[1],
        colour: ring[2],
        y: 0.018,
        renderOrder: 20,
      });
      expect(look.glow).toEqual({
        inner: glow[0],
        outer: glow[1],
        colour: glow[2],
        opacity: glow[3],
        y: 0.016,
        renderOrder: 19,
      });
    },
  );

  it("makes the first point of the walked segment the current one, a lone point its own", () => {
    store().replaceProject(createDefaultProject());
    const hero = store().addPresetCharacter();
    const character = () => store().project.objects.find((o) => o.id === hero)!;
    expect(currentRoutePoint(character(), 0.5, 6)).toBeNull();
    store().addObjectMotionKeyframe(hero, 0);
    expect(currentRoutePoint(character(), 0.5, 6)).toBe(0);
    store().addCharacterRoutePoint(hero);
    store().addCharacterRoutePoint(hero);
    const middle = character().motionPath!.keyframes[1].time;
    expect(currentRoutePoint(character(), middle / 2, 6)).toBe(0);
    expect(currentRoutePoint(character(), (middle + 1) / 2, 6)).toBe(1);
    expect(currentRoutePoint(character(), 1, 6)).toBe(1);
  });
});

describe("label scale", () => {
  // the view's height at distance d with a 50° field is 2·tan(25°)·d ≈ 0.9326·d
  const unit = 3 / (2 * Math.tan((25 * Math.PI) / 180));
  it.each([
    ["where the view is 3 units high", unit, 50, 1],
    ["twice as far", unit * 2, 50, 0.5],
    ["farther still, kept readable", unit * 10, 50, 0.45],
    ["close up, kept in bounds", unit / 4, 50, 1.6],
    ["at the viewer's eye", 0, 50, 1.6],
    [
      "with a narrower view, larger",
      unit * 2,
      25,
      3 / (2 * Math.tan((12.5 * Math.PI) / 180) * unit * 2),
    ],
  ])("%s", (_, distance, fov, want) => {
    expect(labelScale(distance, fov)).toBeCloseTo(want, 6);
  });
});
