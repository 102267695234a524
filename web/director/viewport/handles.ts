// How the point handles of camera paths and character routes look at a playback position, and
// how large a label in the scene is drawn at a distance.
import { cameraPath, objectMotionStateAt, objectPath, reachedKeyframeIndex } from "../model/paths";
import type { DirectorCamera, SceneObject } from "../model/records";

export type PointPlayback = "reached" | "approaching" | "idle";

/**
 * Each camera path point's playback state: up to the point the playhead last passed "reached",
 * the next one "approaching", the rest "idle"; all idle while playback has neither begun nor
 * left the start.
 */
export function cameraPointStates(
  camera: DirectorCamera,
  progress: number,
  playing: boolean,
): PointPlayback[] {
  const n = cameraPath(camera).keyframes.length;
  if (!playing && !(progress > 0.0001)) return Array.from({ length: n }, () => "idle");
  const reached = reachedKeyframeIndex(camera, progress);
  return Array.from({ length: n }, (_, i) =>
    i <= reached ? "reached" : i === reached + 1 ? "approaching" : "idle",
  );
}

export const CAMERA_POINT_HALO = { radius: 0.26, colour: "#FFD08A", opacity: 0.22 } as const;

/** A camera path point's sphere: its radius and colour, and whether it has the halo. */
export function cameraPointLook(state: PointPlayback, selected: boolean) {
  return {
    radius: selected || state !== "idle" ? 0.17 : 0.13,
    colour:
      state === "reached"
        ? "#FFD08A"
        : state === "approaching"
          ? "#FFF1C7"
          : selected
            ? "#FFD09A"
            : "#F5A65B",
    halo: state === "approaching",
  };
}

export interface RingLook {
  inner: number;
  outer: number;
  colour: string;
  opacity: number;
  y: number;
  renderOrder: number;
}

/** A route point's sphere, its flat ring and the glow ring beneath. */
export function routePointLook(selected: boolean, active: boolean) {
  const ring: RingLook = {
    inner: selected ? 0.3 : 0.27,
    outer: selected ? 0.43 : 0.37,
    colour: active ? "#F4FFF7" : selected ? "#B9F7D0" : "#4ADE80",
    opacity: 1,
    y: 0.018,
    renderOrder: 20,
  };
  const glow: RingLook = {
    inner: selected ? 0.44 : 0.38,
    outer: selected ? 0.5 : 0.44,
    colour: active ? "#FFFFFF" : "#166534",
    opacity: active || selected ? 0.95 : 0.72,
    y: 0.016,
    renderOrder: 19,
  };
  return {
    radius: selected ? 0.2 : 0.15,
    colour: selected ? "#B9F7D0" : "#4ADE80",
    ring,
    glow,
  };
}

/**
 * The route point a character is at: the one it holds, else the first of the segment it walks
 * (a lone point is its own); null without route points.
 */
export function currentRoutePoint(object: SceneObject, t: number, duration: number) {
  const n = objectPath(object)?.keyframes.length ?? 0;
  if (n === 0) return null;
  const state = objectMotionStateAt(object, t, duration);
  return state ? (state.holdingPointIndex ?? state.segment) : 0;
}

// A scene label is drawn at its own size where the view is 3 units high at the label's distance
// (a 50° view about 3.2 units away), smaller farther off and larger closer up, kept readable.
const LABEL_DISTANCE_FACTOR = 3;
const LABEL_SCALE_RANGE = [0.45, 1.6] as const;

export function labelScale(distance: number, fovDegrees: number): number {
  const height = 2 * Math.tan((fovDegrees * Math.PI) / 180 / 2) * Math.max(distance, 0.000001);
  const s = LABEL_DISTANCE_FACTOR / height;
  if (!Number.isFinite(s)) return LABEL_SCALE_RANGE[1];
  return Math.min(LABEL_SCALE_RANGE[1], Math.max(LABEL_SCALE_RANGE[0], s));
}
