// The characters' routes on the stage: the line each walks, its points as handles, and what
// follows the playback position (the part already walked, and a marker where the walker is).
import { Group, Mesh, SphereGeometry, type Object3D } from "three";
import type { Line2 } from "three/examples/jsm/lines/Line2.js";
import { objectPath, objectTransformAt, sampleObjectRoute } from "../model/paths";
import type { SceneObject, Transform } from "../model/records";
import { collideObjectTransform } from "../model/tracking";
import type { DirectorState } from "../store";
import { currentRoutePoint, routePointLook } from "./handles";
import { flatRing, hide, label, overAll, paint, polyline, writeLine } from "./stageDraw";
import type { StageLabel } from "./stageLabel";
import { STAGE_TEXTS } from "./texts";

type TickState = Pick<DirectorState, "project" | "cameraMotionPlaying">;

/** Where the routes are drawn from: the playback position, and whether points are handles. */
interface RouteView {
  progress: number;
  duration: number;
  handles: boolean;
}

/** Every visible walking character's route, and (as handles) its points. */
export function addCharacterRoutes(
  aids: Group,
  state: Pick<DirectorState, "project" | "selectedObjectMotionKeyframeId">,
  { progress, duration, handles }: RouteView,
) {
  const p = state.project;
  for (const o of p.objects) {
    if (o.kind !== "character" || !o.visible || (objectPath(o)?.keyframes.length ?? 0) === 0)
      continue;
    const pts = sampleObjectRoute(o, 96, duration).map(
      (pt) =>
        collideObjectTransform(o, { ...o.transform, position: pt }, p.scene, p.objects).position,
    );
    if (pts.length > 1) {
      aids.add(polyline(pts, "#4ADE80", 2, 0.9, `character-route-${o.id}`));
      // the part already walked and where the character is, while playback runs
      const walked = polyline([], "#D4FFE0", 5, 0.96, `character-route-walked-${o.id}`, 61);
      walked.visible = false;
      walked.userData.walkedOf = o.id;
      aids.add(walked);
      const marker = hide(new Mesh(new SphereGeometry(0.11, 16, 10), overAll("#ffffff")));
      marker.name = `character-route-marker-${o.id}`;
      marker.renderOrder = 900;
      marker.userData.markerOf = o.id;
      marker.visible = false;
      const tag = label("", "role-label");
      tag.position.y = 0.31;
      marker.add(tag);
      aids.add(marker);
    }
    if (handles) {
      const current = currentRoutePoint(o, progress, duration);
      objectPath(o)!.keyframes.forEach((k, i) =>
        aids.add(
          routePointHandle(
            o.id,
            k.id,
            i,
            k.transform,
            state.selectedObjectMotionKeyframeId === k.id,
            current === i,
          ),
        ),
      );
    }
  }
}

function routePointHandle(
  objectId: string,
  keyframeId: string,
  index: number,
  transform: Transform,
  selected: boolean,
  active: boolean,
): Group {
  const look = routePointLook(selected, active);
  const point = { objectId, keyframeId, index };
  const handle = hide(new Group());
  handle.name = `character-route-point-${objectId}-${keyframeId}`;
  handle.position.set(...transform.position);
  handle.rotation.set(transform.rotation[0], transform.rotation[1], transform.rotation[2]);
  handle.userData.routePoint = point;
  handle.userData.selected = selected;
  const sphere = new Mesh(new SphereGeometry(look.radius, 16, 10), overAll(look.colour));
  sphere.name = "character-route-point-sphere";
  sphere.renderOrder = 900;
  const ring = flatRing(look.ring, "character-route-point-ring");
  const glow = flatRing(look.glow, "character-route-point-glow");
  for (const n of [sphere, ring, glow]) n.userData.routePoint = point;
  const tag = label(String(index + 1), "camera-motion-point-label");
  tag.position.y = 0.38;
  handle.add(sphere, ring, glow, tag);
  handle.userData.active = active;
  return handle;
}

/** A route point's rings as the current point or not. */
function showRoutePoint(handle: Object3D, active: boolean) {
  if (handle.userData.active === active) return;
  handle.userData.active = active;
  const look = routePointLook(!!handle.userData.selected, active);
  const [, ring, glow] = handle.children as Mesh[];
  paint(ring, look.ring.colour, look.ring.opacity);
  paint(glow, look.glow.colour, look.glow.opacity);
}

/** A walking character's travelled part of its route and its marker follow playback. */
export function tickRoutes(aids: Group, state: TickState, progress: number, duration: number) {
  const p = state.project;
  // Many aids belong to few objects: look each up by id once a frame, not once an aid.
  const byId = new Map(p.objects.map((o) => [o.id, o]));
  const current = new Map<string, number | null>();
  const currentOf = (o: SceneObject) => {
    if (!current.has(o.id)) current.set(o.id, currentRoutePoint(o, progress, duration));
    return current.get(o.id)!;
  };
  for (const node of aids.children) {
    const route = node.userData.routePoint;
    if (route) {
      const o = byId.get(route.objectId);
      if (o) showRoutePoint(node, currentOf(o) === route.index);
      continue;
    }
    const id = node.userData.walkedOf ?? node.userData.markerOf;
    if (!id) continue;
    const o = byId.get(id);
    const keys = o ? (objectPath(o)?.keyframes ?? []) : [];
    node.visible = !!o && state.cameraMotionPlaying && keys.length >= 2;
    if (!node.visible || !o) continue;
    const at = (t: number) =>
      collideObjectTransform(o, objectTransformAt(o, t, duration), p.scene, p.objects).position;
    if (node.userData.walkedOf) {
      const m = Math.max(keys[0].time, progress);
      const n = Math.min(61, Math.max(2, Math.ceil(m * 60)));
      writeLine(
        node as Line2,
        Array.from({ length: n }, (_, i) => at((m * i) / (n - 1))),
      );
    } else {
      node.position.set(...at(progress));
      (node.children[0] as StageLabel).setText(STAGE_TEXTS.walking((currentOf(o) ?? 0) + 1));
    }
  }
}
