// The cameras' aids on the stage: a camera's body, its path with its points and playhead, and
// what of them follows the playback position.
import {
  BoxGeometry,
  BufferGeometry,
  Float32BufferAttribute,
  Group,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  MeshBasicMaterial,
  SphereGeometry,
  type Object3D,
} from "three";
import type { Line2 } from "three/examples/jsm/lines/Line2.js";
import { cameraPath, reachedKeyframeIndex, sampleCameraPath } from "../model/paths";
import type { DirectorCamera, SceneObject, Vec3 } from "../model/records";
import {
  cameraViewAt,
  createSmoothingState,
  smoothedCameraView,
  type SmoothingState,
} from "../model/tracking";
import type { DirectorState } from "../store";
import { CAMERA_BODY_LINES, cameraBodyQuaternion } from "./cameraBody";
import {
  CAMERA_POINT_HALO,
  cameraPointLook,
  cameraPointStates,
  type PointPlayback,
} from "./handles";
import { BODY_BOUNDS, pickOnScreen } from "./pick";
import { hide, label, overAll, paint, polyline, writeLine } from "./stageDraw";
import type { StageLabel } from "./stageLabel";
import { STAGE_TEXTS } from "./texts";

type PathState = Pick<
  DirectorState,
  "selectedCameraKeyframeIds" | "cameraMotionPlaying" | "motionStudioOpen"
>;
type TickState = Pick<DirectorState, "project" | "cameraMotionPlaying">;

/** A camera's body: its lines, an easy-to-click box and (with labels shown) its name. */
export function cameraBody(
  camera: DirectorCamera,
  object: SceneObject | undefined,
  labels: boolean,
): Group {
  const group = hide(new Group());
  group.name = `camera-body-${camera.id}`;
  group.userData.cameraId = camera.id;
  group.userData.cameraObjectId = object?.id ?? null;
  const eye = camera.transform.position;
  group.position.set(...eye);
  group.quaternion.copy(cameraBodyQuaternion(eye, camera.target));
  if (object) group.scale.set(...object.transform.scale);
  const material = new LineBasicMaterial({ color: "#A9D8FF", transparent: true, opacity: 0.92 });
  let top = -Infinity;
  const all: Vec3[] = [];
  const body: Vec3[] = [];
  for (const [part, segments] of Object.entries(CAMERA_BODY_LINES)) {
    const geometry = new BufferGeometry();
    const flat = segments.flatMap(([a, b]) => [...a, ...b]);
    geometry.setAttribute("position", new Float32BufferAttribute(flat, 3));
    const lines = pickOnScreen(new LineSegments(geometry, material));
    lines.name = `${camera.id}-${part}-0`;
    group.add(lines);
    for (const [a, b] of segments) {
      if (part !== "viewfinder") body.push(a, b);
      all.push(a, b);
      top = Math.max(top, a[1], b[1]);
    }
  }
  const extent = (points: Vec3[]) => ({
    min: [0, 1, 2].map((i) => Math.min(...points.map((p) => p[i])) - 0.06),
    max: [0, 1, 2].map((i) => Math.max(...points.map((p) => p[i])) + 0.06),
  });
  // an eye inside the whole drawing (the view frame reaches forward to the view it was made
  // from) stands in the camera, which then takes no part in a click
  group.userData[BODY_BOUNDS] = extent(all);
  // the easy-to-click box covers the camera itself; its view frame is met on its lines only,
  // so a click through the frame reaches what is drawn inside it
  const { min, max } = extent(body);
  const hit = new Mesh(
    new BoxGeometry(max[0] - min[0], max[1] - min[1], max[2] - min[2]),
    new MeshBasicMaterial({ visible: false, depthWrite: false }),
  );
  hit.name = `${camera.id}-hit-area`;
  hit.position.set((max[0] + min[0]) / 2, (max[1] + min[1]) / 2, (max[2] + min[2]) / 2);
  group.add(hit);
  if (labels) {
    const tag = label(camera.name);
    tag.position.y = top + 0.18;
    group.add(tag);
  }
  return group;
}

/** A camera's path, its playhead, its points and (for several chosen) their one handle. */
export function addCameraPath(
  aids: Group,
  camera: DirectorCamera,
  state: PathState,
  progress: number,
  collideEye: (p: Vec3) => Vec3,
) {
  const path = cameraPath(camera);
  if (path.keyframes.length === 0) return;
  if (path.keyframes.length > 1)
    aids.add(
      polyline(
        sampleCameraPath(camera, 80).map(collideEye),
        "#F5A65B",
        2,
        0.92,
        `camera-motion-path-${camera.id}`,
      ),
    );
  if (path.keyframes.length > 1) {
    const active = polyline([], "#FFD08A", 5, 0.96, "camera-motion-active-segment", 81);
    active.visible = false;
    active.userData.activeSegmentOf = camera.id;
    aids.add(active);
  }
  const playhead = hide(new Group());
  playhead.name = "camera-motion-playhead";
  playhead.userData.playheadOf = camera.id;
  playhead.userData.smoothing = createSmoothingState();
  playhead.visible = false;
  const head = new Mesh(new SphereGeometry(0.12, 16, 10), overAll("#ffffff"));
  head.renderOrder = 950;
  playhead.add(head);
  const aim = polyline([], "#ffffff", 2, 0.72, "camera-motion-playhead-direction", 2);
  playhead.add(aim);
  aids.add(playhead);
  const selected = new Set(state.selectedCameraKeyframeIds);
  const states = cameraPointStates(camera, progress, state.cameraMotionPlaying);
  const single = selected.size === 1;
  path.keyframes.forEach((k, i) => {
    const on = selected.has(k.id);
    const point = { cameraId: camera.id, keyframeId: k.id, index: i };
    const handle = hide(new Group());
    handle.name = `camera-motion-point-${k.id}`;
    handle.position.set(...k.position);
    handle.userData.cameraPoint = point;
    handle.userData.selected = on;
    const sphere = new Mesh(new SphereGeometry(1, 20, 14), overAll());
    sphere.name = "camera-motion-point-sphere";
    sphere.renderOrder = 900;
    sphere.userData.cameraPoint = point;
    // the point's own gizmo stands in for it while it shows
    sphere.visible = !(on && single);
    const halo = new Mesh(
      new SphereGeometry(CAMERA_POINT_HALO.radius, 20, 14),
      new MeshBasicMaterial({
        color: CAMERA_POINT_HALO.colour,
        transparent: true,
        opacity: CAMERA_POINT_HALO.opacity,
        depthTest: false,
        depthWrite: false,
      }),
    );
    halo.name = "camera-motion-point-halo";
    halo.renderOrder = 899;
    halo.userData.cameraPoint = point;
    const tag = label(state.motionStudioOpen ? String(i + 1) : `K${i + 1}`, "");
    tag.position.y = 0.34;
    handle.add(sphere, halo, tag);
    showCameraPoint(handle, states[i]);
    aids.add(handle);
  });
  const picked = path.keyframes.filter((k) => selected.has(k.id));
  if (picked.length >= 2) {
    // one handle for the selected points, at their mean
    const group = hide(new Group());
    group.name = "camera-motion-multi-selection";
    group.userData.multiSelectionOf = camera.id;
    group.position.set(
      ...([0, 1, 2].map(
        (i) => picked.reduce((sum, k) => sum + k.position[i], 0) / picked.length,
      ) as Vec3),
    );
    const tag = label(STAGE_TEXTS.pointsSelected(picked.length));
    tag.position.y = 0.48;
    group.add(tag);
    aids.add(group);
  }
}

/** A camera path point's look in its playback state. */
function showCameraPoint(handle: Object3D, state: PointPlayback) {
  const look = cameraPointLook(state, !!handle.userData.selected);
  const [sphere, halo, tag] = handle.children as [Mesh, Mesh, StageLabel];
  sphere.scale.setScalar(look.radius);
  paint(sphere, look.colour);
  halo.visible = look.halo;
  tag.setClassName(`camera-motion-point-label is-${state}`);
  handle.userData.playback = state;
}

/** The camera path's travelled part and its playhead follow the playback position. */
export function tickCameraAids(aids: Group, state: TickState, progress: number) {
  const p = state.project;
  const show = state.cameraMotionPlaying || progress > 0.0001;
  const states = new Map<string, PointPlayback[]>();
  for (const node of aids.children) {
    const point = node.userData.cameraPoint;
    const id = point?.cameraId ?? node.userData.playheadOf ?? node.userData.activeSegmentOf;
    if (!id) continue;
    const camera = p.cameras.find((c) => c.id === id);
    if (!camera) continue;
    if (point) {
      if (!states.has(id))
        states.set(id, cameraPointStates(camera, progress, state.cameraMotionPlaying));
      const playback = states.get(id)![point.index] ?? "idle";
      if (node.userData.playback !== playback) showCameraPoint(node, playback);
      continue;
    }
    const keys = cameraPath(camera).keyframes;
    if (node.userData.playheadOf) {
      node.visible = show;
      if (!show) continue;
      // written on every change of the clock, its look-at point eased as the shot's is
      if (node.userData.shownAt === progress) continue;
      node.userData.shownAt = progress;
      const view = smoothedCameraView({
        camera,
        objects: p.objects,
        progress,
        sceneSettings: p.scene,
        smoothingState: node.userData.smoothing as SmoothingState,
      });
      // the head sits at the camera's position (not a child's world position: the group is
      // placed in the stage's frame), the line from it to the look-at point
      node.position.set(0, 0, 0);
      const head = node.children[0];
      head.position.set(...view.position);
      writeLine(node.children[1] as Line2, [view.position, view.target]);
      continue;
    }
    // from the first point's time to the playhead, once the first point has been passed
    const t0 = keys[0]?.time ?? 0;
    const end = Math.max(t0, progress);
    node.visible =
      show && keys.length > 1 && reachedKeyframeIndex(camera, progress) >= 0 && end - t0 > 0.0001;
    if (!node.visible) continue;
    const n = Math.min(81, Math.max(2, Math.ceil((end - t0) * 80)));
    writeLine(
      node as Line2,
      Array.from(
        { length: n },
        (_, i) =>
          cameraViewAt(camera, p.objects, t0 + ((end - t0) * i) / (n - 1), p.scene).position,
      ),
    );
  }
}
