// The stage: ground, objects, crowds, camera bodies, paths and routes, built as a three.js
// graph from the director's store. Records are replaced, never changed in place, so a view is
// rebuilt only when its own record (or what it shows of the editor) changes; what follows the
// playback position is written into the nodes every frame by `tick`.
import {
  BoxGeometry,
  BufferGeometry,
  DoubleSide,
  Float32BufferAttribute,
  Group,
  type InterleavedBufferAttribute,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  PlaneGeometry,
  RingGeometry,
  SphereGeometry,
  type Object3D,
} from "three";
import { Line2 } from "three/examples/jsm/lines/Line2.js";
import { LineGeometry } from "three/examples/jsm/lines/LineGeometry.js";
import { LineMaterial } from "three/examples/jsm/lines/LineMaterial.js";
import { CSS2DObject } from "three/examples/jsm/renderers/CSS2DRenderer.js";
import { characterMoment, timelineDuration } from "../model/actions";
import {
  cameraPath,
  objectPath,
  objectTransformAt,
  reachedKeyframeIndex,
  sampleCameraPath,
  sampleObjectRoute,
} from "../model/paths";
import { bodyTypeDefinition, normalizeBodyType } from "../model/poses";
import {
  type DirectorCamera,
  type DirectorProject,
  type SceneObject,
  type Transform,
  type Vec3,
} from "../model/records";
import {
  cameraViewAt,
  collideCameraPoint,
  collideObjectTransform,
  createSmoothingState,
  smoothedCameraView,
  type SmoothingState,
} from "../model/tracking";
import { crowdTransform, primaryObjectId, type DirectorState } from "../store";
import { CAMERA_BODY_LINES, cameraBodyQuaternion } from "./cameraBody";
import { CharacterFigure, ImportedModelView } from "./figures";
import { groundMaterial, groundTexture, groundTint } from "./ground";
import {
  CAMERA_POINT_HALO,
  cameraPointLook,
  cameraPointStates,
  currentRoutePoint,
  routePointLook,
  type PointPlayback,
  type RingLook,
} from "./handles";
import { BODY_BOUNDS, pickOnScreen } from "./pick";
import { buildPrimitive } from "./props";
import { StageLabel } from "./stageLabel";
import { STAGE_TEXTS } from "./texts";

export type RenderMode = "interactive" | "clean-camera" | "director-monitor";
/** Editing aids carry this flag so that captures leave them out. */
export const HIDE_FROM_CAPTURE = "hideFromViewportCapture";

const hide = <T extends Object3D>(node: T): T => {
  node.userData[HIDE_FROM_CAPTURE] = true;
  return node;
};

const label = (text: string, className = "role-label"): StageLabel =>
  hide(new StageLabel(text, className));

/** A flat ring over everything, at its height in its handle's frame. */
function flatRing(look: RingLook, name: string): Mesh {
  const ring = new Mesh(
    new RingGeometry(look.inner, look.outer, 48),
    new MeshBasicMaterial({
      color: look.colour,
      transparent: true,
      opacity: look.opacity,
      depthTest: false,
      depthWrite: false,
      side: DoubleSide,
    }),
  );
  ring.name = name;
  ring.rotation.x = -Math.PI / 2;
  ring.position.y = look.y;
  ring.renderOrder = look.renderOrder;
  return ring;
}

/**
 * A material drawn over everything: in the transparent pass, after the lines and the scene, in
 * its mesh's render order.
 */
const overAll = (colour?: string) =>
  new MeshBasicMaterial({
    ...(colour ? { color: colour } : {}),
    transparent: true,
    depthTest: false,
    depthWrite: false,
  });

const paint = (mesh: Mesh, colour: string, opacity?: number) => {
  const m = mesh.material as MeshBasicMaterial;
  if (m.userData.colour !== colour) {
    m.color.set(colour);
    m.userData.colour = colour;
  }
  if (opacity !== undefined) m.opacity = opacity;
};

/**
 * A line `width` pixels wide through the points. One made with `capacity` points is rewritten in
 * place by `writeLine` as playback moves; it is never culled, its bounds changing all the time.
 */
function polyline(
  points: readonly Vec3[],
  colour: string,
  width: number,
  opacity: number,
  name: string,
  capacity = points.length,
): Line2 {
  const geometry = new LineGeometry();
  const flat = new Float32Array(Math.max(2, capacity) * 3);
  flat.set(points.flat().slice(0, flat.length));
  geometry.setPositions(flat);
  const line = new Line2(
    geometry,
    new LineMaterial({ color: colour, linewidth: width, transparent: true, opacity }),
  );
  line.name = name;
  line.frustumCulled = capacity === points.length;
  // overlay lines are never what a click or the pilot picks
  line.raycast = () => {};
  writeLine(line, points);
  return hide(line);
}

function writeLine(line: Line2, points: readonly Vec3[]) {
  const start = line.geometry.getAttribute("instanceStart") as InterleavedBufferAttribute;
  const data = start.data;
  const a = data.array as Float32Array;
  const segments = Math.min(points.length - 1, data.count);
  for (let i = 0; i < segments; i += 1) {
    a.set(points[i], i * 6);
    a.set(points[i + 1], i * 6 + 3);
  }
  data.needsUpdate = true;
  line.geometry.instanceCount = Math.max(0, segments);
}

const setTransform = (node: Object3D, t: Transform) => {
  node.position.set(...t.position);
  node.rotation.set(t.rotation[0], t.rotation[1], t.rotation[2]);
  node.scale.set(...t.scale);
};

function disposeTree(node: Object3D) {
  node.traverse((n) => {
    const mesh = n as Mesh;
    mesh.geometry?.dispose?.();
    const m = mesh.material;
    for (const material of Array.isArray(m) ? m : m ? [m] : []) {
      (material as MeshStandardMaterial).map?.dispose();
      material.dispose();
    }
    if (n instanceof CSS2DObject) n.element.remove();
  });
}

/** What the stage reads of the store. */
export type StageState = Pick<
  DirectorState,
  | "project"
  | "viewMode"
  | "selectedObjectIds"
  | "selectedCrowdId"
  | "motionStudioOpen"
  | "showCharacterRoutes"
  | "cameraPilotMode"
  | "cameraPilotLockedTargetId"
  | "cameraPilotHoveredTargetId"
  | "selectedObjectMotionKeyframeId"
  | "selectedCameraKeyframeIds"
  | "cameraMotionPlaying"
  | "characterActionPreview"
>;

interface ObjectView {
  object: SceneObject;
  group: Group;
  contentKey: string;
  figure: CharacterFigure | null;
  model: ImportedModelView | null;
  decorKey: string;
  decor: Object3D[];
  labelNode: CSS2DObject | null;
  reported: { key: string; height: number } | null;
}

/** A node the gizmo may move and what a move writes back. */
export interface GizmoTarget {
  kind: "object" | "crowd" | "camera" | "camera-point" | "camera-points" | "route-point";
  id: string;
  /** The keyframe a point handle stands for. */
  keyframeId?: string;
  node: Object3D;
}

export class StageContent {
  readonly root = new Group();
  private ground: Mesh | null = null;
  private groundKey = "";
  private views = new Map<string, ObjectView>();
  private crowdGroups = new Map<string, Group>();
  private aids = new Group();
  private aidsKey = "";
  private state: StageState | null = null;
  private duration = 6;
  private progress = 0;
  /** Asked for a new frame when something finished loading. */
  onChange: () => void = () => {};

  constructor(readonly mode: RenderMode = "interactive") {
    this.root.name = "director-stage";
    this.aids.name = "stage-aids";
    hide(this.aids);
    this.root.add(this.aids);
  }

  private get interactive() {
    return this.mode === "interactive";
  }

  sync(state: StageState, progress = this.progress) {
    this.state = state;
    this.progress = progress;
    const p = state.project;
    const scene = p.scene;
    this.root.position.set(...scene.position);
    this.root.rotation.set(scene.rotation[0], scene.rotation[1], scene.rotation[2]);
    this.root.scale.setScalar(scene.scale);
    this.duration = timelineDuration(p);
    this.syncGround(p);
    this.syncObjects(state);
    this.syncCrowds(state);
    this.syncAids(state);
    this.tick(progress);
  }

  private syncGround(p: DirectorProject) {
    const s = p.scene;
    const key = `${s.showGround}|${s.groundMaterialPreset}|${s.groundTextureScale}`;
    if (key !== this.groundKey) {
      this.groundKey = key;
      if (this.ground) {
        this.root.remove(this.ground);
        disposeTree(this.ground);
        this.ground = null;
      }
      if (s.showGround) {
        const preset = groundMaterial(s.groundMaterialPreset);
        const material = new MeshStandardMaterial({
          roughness: preset.roughness,
          metalness: preset.metalness,
          map: groundTexture(preset.id, 200, s.groundTextureScale),
          transparent: true,
          polygonOffset: true,
          polygonOffsetFactor: 1,
          polygonOffsetUnits: 1,
        });
        const ground = new Mesh(new PlaneGeometry(200, 200), material);
        ground.name = "director-ground";
        ground.rotation.x = -Math.PI / 2;
        ground.receiveShadow = true;
        this.ground = ground;
        this.root.add(ground);
      }
    }
    if (this.ground) {
      const material = this.ground.material as MeshStandardMaterial;
      this.ground.position.y = s.groundHeight;
      material.color.copy(groundTint(s.groundColor, s.groundBrightness));
      material.opacity = s.groundOpacity;
    }
  }

  private contentKey(object: SceneObject, p: DirectorProject) {
    const asset = p.assets.find((a) => a.id === object.assetRefId);
    return JSON.stringify([
      object.kind,
      object.kind === "character" ? normalizeBodyType(object.bodyType) : null,
      object.color,
      object.characterRig?.rigType,
      object.geometryType,
      asset
        ? [asset.url, asset.fileName, asset.storageKey, asset.characterOrientationCorrection]
        : null,
    ]);
  }

  private makeContent(view: ObjectView, p: DirectorProject) {
    const object = view.object;
    const asset = p.assets.find((a) => a.id === object.assetRefId) ?? null;
    if (object.kind === "character") {
      const figure = new CharacterFigure(
        {
          objectId: object.id,
          bodyType: object.bodyType,
          colour: object.color,
          rigType: object.characterRig?.rigType,
          asset,
        },
        () => this.onChange(),
      );
      view.figure = figure;
      view.group.add(figure.root);
    } else if (asset && asset.sourceType === "model") {
      const model = new ImportedModelView(asset, object.color);
      void model.ready.then(() => this.onChange());
      view.model = model;
      view.group.add(model.root);
    } else if (object.geometryType) {
      view.group.add(buildPrimitive(object.geometryType, object.color));
    }
  }

  private clearContent(view: ObjectView) {
    view.figure?.dispose();
    view.model?.dispose();
    for (const child of [...view.group.children]) {
      if (view.decor.includes(child)) continue;
      view.group.remove(child);
      disposeTree(child);
    }
    view.figure = null;
    view.model = null;
  }

  private syncObjects(state: StageState) {
    const p = state.project;
    const shown = p.objects.filter((o) => o.visible && o.kind !== "camera");
    const ids = new Set(shown.map((o) => o.id));
    for (const [id, view] of this.views)
      if (!ids.has(id)) {
        this.clearContent(view);
        for (const d of view.decor) disposeTree(d);
        this.root.remove(view.group);
        this.views.delete(id);
      }
    for (const object of shown) {
      let view = this.views.get(object.id);
      if (!view) {
        const group = new Group();
        group.name = `director-object-${object.id}`;
        view = {
          object,
          group,
          contentKey: "",
          figure: null,
          model: null,
          decorKey: "",
          decor: [],
          labelNode: null,
          reported: null,
        };
        this.views.set(object.id, view);
        this.root.add(group);
      }
      view.object = object;
      const key = this.contentKey(object, p);
      if (key !== view.contentKey) {
        this.clearContent(view);
        view.contentKey = key;
        view.reported = null;
        this.makeContent(view, p);
      }
      const asset = p.assets.find((a) => a.id === object.assetRefId);
      view.group.userData.directorObjectId = object.id;
      view.group.userData.directorObjectName = object.name;
      view.group.userData.directorCharacterBoneMap = asset?.characterBoneMap ?? null;
      this.syncDecor(view, state);
      if (!objectPath(object)?.keyframes.length)
        this.place(view, objectTransformAt(object, 0, this.duration));
    }
  }

  /** The label height the object's view starts from, or its figure's own report. */
  labelHeight(view: ObjectView): number {
    const o = view.object;
    if (o.kind !== "character") return 1.25;
    const def = bodyTypeDefinition(o.bodyType);
    const key = `${o.id}|${def.bodyType}|${o.characterRig?.rigType}`;
    if (view.reported?.key === key) return view.reported.height;
    return o.characterRig?.rigType === "ue4-mannequin" ? def.mannequinHeight : def.labelAnchorY;
  }

  private focusOffset(view: ObjectView) {
    return view.object.kind === "character" ? Math.max(0.8, this.labelHeight(view) * 0.58) : 0.75;
  }

  private showsLabels(state: StageState) {
    return this.interactive && state.project.scene.showLabels && state.cameraPilotMode === "idle";
  }

  private syncDecor(view: ObjectView, state: StageState) {
    const o = view.object;
    const locked = state.cameraPilotLockedTargetId === o.id;
    const hovered = !locked && state.cameraPilotHoveredTargetId === o.id;
    const showLabel = o.kind === "character" && this.showsLabels(state);
    const h = this.labelHeight(view);
    const f = this.focusOffset(view);
    view.group.userData.directorFocusOffset = [0, f, 0];
    // what captures place a character's name at: the height its figure is drawn to
    if (o.kind === "character") view.group.userData.labelHeight = h;
    else delete view.group.userData.labelHeight;
    const key = JSON.stringify([locked, hovered, showLabel, o.name, h]);
    if (key === view.decorKey) return;
    view.decorKey = key;
    for (const d of view.decor) {
      view.group.remove(d);
      disposeTree(d);
    }
    view.decor = [];
    view.labelNode = null;
    if (showLabel) {
      const tag = label(o.name);
      tag.position.set(0, h, 0);
      view.labelNode = tag;
      view.decor.push(tag);
    }
    if (locked || hovered) {
      const ring = new Group();
      ring.name = "pilot-target-ring";
      const mesh = new Mesh(
        new RingGeometry(0.62, 0.68, 40),
        new MeshBasicMaterial({
          color: locked ? "#4ADE80" : "#F7B955",
          transparent: true,
          opacity: 0.95,
          depthTest: false,
        }),
      );
      mesh.rotation.x = -Math.PI / 2;
      mesh.renderOrder = 1000;
      ring.add(mesh);
      ring.position.y = f;
      const tag = label(locked ? STAGE_TEXTS.locked(o.name) : STAGE_TEXTS.hovered(o.name));
      tag.position.y = 0.42;
      ring.add(tag);
      view.decor.push(hide(ring));
    }
    for (const d of view.decor) view.group.add(d);
  }

  private place(view: ObjectView, transform: Transform) {
    const scene = this.state?.project.scene;
    const t = scene
      ? collideObjectTransform(view.object, transform, scene, this.state!.project.objects)
      : transform;
    setTransform(view.group, t);
  }

  private syncCrowds(state: StageState) {
    const wanted = new Map<string, Transform>();
    if (this.interactive) {
      const members = new Map<string, SceneObject[]>();
      for (const o of state.project.objects)
        if (o.kind === "character" && o.crowdId)
          members.set(o.crowdId, [...(members.get(o.crowdId) ?? []), o]);
      for (const [id, list] of members) {
        const t = crowdTransform(list);
        if (t) wanted.set(id, t);
      }
    }
    for (const [id, group] of this.crowdGroups)
      if (!wanted.has(id)) {
        this.root.remove(group);
        this.crowdGroups.delete(id);
      }
    for (const [id, t] of wanted) {
      let group = this.crowdGroups.get(id);
      if (!group) {
        group = hide(new Group());
        group.name = `director-crowd-${id}`;
        this.crowdGroups.set(id, group);
        this.root.add(group);
      }
      setTransform(group, t);
    }
  }

  private syncAids(state: StageState) {
    const p = state.project;
    const routes =
      (this.interactive || this.mode === "director-monitor") &&
      state.showCharacterRoutes &&
      state.cameraPilotMode === "idle";
    const key = JSON.stringify([
      this.mode,
      state.viewMode,
      state.motionStudioOpen,
      state.cameraPilotMode,
      primaryObjectId(state),
      state.selectedCameraKeyframeIds,
      state.selectedObjectMotionKeyframeId,
      p.activeCameraId,
      routes,
      this.showsLabels(state),
    ]);
    const records = [p.cameras, p.objects, p.scene];
    if (key === this.aidsKey && this.aidsRecords?.every((r, i) => r === records[i])) return;
    this.aidsKey = key;
    this.aidsRecords = records;
    for (const child of [...this.aids.children]) {
      this.aids.remove(child);
      disposeTree(child);
    }
    const collideEye = (pt: Vec3) => collideCameraPoint(pt, p.scene, p.objects);
    if (routes)
      for (const o of p.objects)
        if (o.kind === "character" && o.visible && (objectPath(o)?.keyframes.length ?? 0) > 0) {
          const pts = sampleObjectRoute(o, 96, this.duration).map(
            (pt) =>
              collideObjectTransform(o, { ...o.transform, position: pt }, p.scene, p.objects)
                .position,
          );
          if (pts.length > 1) {
            this.aids.add(polyline(pts, "#4ADE80", 2, 0.9, `character-route-${o.id}`));
            // the part already walked and where the character is, while playback runs
            const walked = polyline([], "#D4FFE0", 5, 0.96, `character-route-walked-${o.id}`, 61);
            walked.visible = false;
            walked.userData.walkedOf = o.id;
            this.aids.add(walked);
            const marker = hide(new Mesh(new SphereGeometry(0.11, 16, 10), overAll("#ffffff")));
            marker.name = `character-route-marker-${o.id}`;
            marker.renderOrder = 900;
            marker.userData.markerOf = o.id;
            marker.visible = false;
            const tag = label("", "role-label");
            tag.position.y = 0.31;
            marker.add(tag);
            this.aids.add(marker);
          }
          if (this.interactive) {
            const current = currentRoutePoint(o, this.progress, this.duration);
            objectPath(o)!.keyframes.forEach((k, i) =>
              this.aids.add(
                this.routePointHandle(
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
    if (this.interactive && state.viewMode === "director") {
      for (const camera of p.cameras) {
        const object = p.objects.find((o) => o.linkedCameraId === camera.id && o.kind === "camera");
        if (object && !object.visible) continue;
        if (!state.motionStudioOpen && !camera.isVirtual)
          this.aids.add(this.cameraBody(camera, object, state));
        const active = (p.activeCameraId ?? p.cameras[0]?.id) === camera.id;
        const pathShown =
          state.cameraPilotMode === "idle" &&
          ((object && primaryObjectId(state) === object.id) || (state.motionStudioOpen && active));
        if (pathShown) this.cameraPathAid(camera, state, collideEye);
      }
    }
    if (this.mode === "director-monitor") {
      const camera = p.cameras.find((c) => c.id === p.activeCameraId) ?? p.cameras[0];
      if (camera && cameraPath(camera).keyframes.length > 1) {
        this.aids.add(
          polyline(
            sampleCameraPath(camera, 80).map(collideEye),
            "#F5A65B",
            2,
            0.92,
            "monitor-camera-path",
          ),
        );
        const dot = new Mesh(new SphereGeometry(0.14, 16, 10), overAll("#ffffff"));
        dot.name = "monitor-camera-position";
        dot.renderOrder = 900;
        this.aids.add(hide(dot));
      }
    }
  }
  private aidsRecords: unknown[] | null = null;

  private cameraBody(
    camera: DirectorCamera,
    object: SceneObject | undefined,
    state: StageState,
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
    if (this.showsLabels(state)) {
      const tag = label(camera.name);
      tag.position.y = top + 0.18;
      group.add(tag);
    }
    return group;
  }

  private cameraPathAid(camera: DirectorCamera, state: StageState, collideEye: (p: Vec3) => Vec3) {
    const path = cameraPath(camera);
    if (path.keyframes.length === 0) return;
    if (path.keyframes.length > 1)
      this.aids.add(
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
      this.aids.add(active);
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
    this.aids.add(playhead);
    const selected = new Set(state.selectedCameraKeyframeIds);
    const states = cameraPointStates(camera, this.progress, state.cameraMotionPlaying);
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
      this.showCameraPoint(handle, states[i]);
      this.aids.add(handle);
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
      this.aids.add(group);
    }
  }

  /** A camera path point's look in its playback state. */
  private showCameraPoint(handle: Object3D, state: PointPlayback) {
    const look = cameraPointLook(state, !!handle.userData.selected);
    const [sphere, halo, tag] = handle.children as [Mesh, Mesh, StageLabel];
    sphere.scale.setScalar(look.radius);
    paint(sphere, look.colour);
    halo.visible = look.halo;
    tag.setClassName(`camera-motion-point-label is-${state}`);
    handle.userData.playback = state;
  }

  private routePointHandle(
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
  private showRoutePoint(handle: Object3D, active: boolean) {
    if (handle.userData.active === active) return;
    handle.userData.active = active;
    const look = routePointLook(!!handle.userData.selected, active);
    const [, ring, glow] = handle.children as Mesh[];
    paint(ring, look.ring.colour, look.ring.opacity);
    paint(glow, look.glow.colour, look.glow.opacity);
  }

  /** Writes everything that follows the playback position. */
  tick(progress: number) {
    this.progress = progress;
    const state = this.state;
    if (!state) return;
    const p = state.project;
    for (const view of this.views.values()) {
      const o = view.object;
      if (objectPath(o)?.keyframes.length)
        this.place(view, objectTransformAt(o, progress, this.duration));
      if (view.figure) {
        const m = characterMoment(o, progress, this.duration, {
          playing: state.cameraMotionPlaying,
          preview: state.characterActionPreview,
        });
        view.figure.show({
          controls: m.controls,
          action: m.importedAction,
          clipSeconds: m.actionSeconds,
          animation: (id) => p.animationAssets.find((a) => a.id === id) ?? null,
        });
        const reported = view.figure.labelHeight();
        const key = `${o.id}|${normalizeBodyType(o.bodyType)}|${o.characterRig?.rigType}`;
        if (reported !== null && Number.isFinite(reported)) {
          const before = view.reported;
          if (!before || before.key !== key || Math.abs(before.height - reported) >= 0.0001) {
            view.reported = { key, height: reported };
            this.syncDecor(view, state);
          }
        }
      }
    }
    this.tickCameraAids(progress);
    this.tickRoutes(progress);
    const dot = this.aids.getObjectByName("monitor-camera-position");
    if (dot) {
      const camera = p.cameras.find((c) => c.id === p.activeCameraId) ?? p.cameras[0];
      if (camera) dot.position.set(...cameraViewAt(camera, p.objects, progress, p.scene).position);
    }
  }

  /** A walking character's travelled part of its route and its marker follow playback. */
  private tickRoutes(progress: number) {
    const state = this.state!;
    const p = state.project;
    const current = new Map<string, number | null>();
    const currentOf = (o: SceneObject) => {
      if (!current.has(o.id)) current.set(o.id, currentRoutePoint(o, progress, this.duration));
      return current.get(o.id)!;
    };
    for (const node of this.aids.children) {
      const route = node.userData.routePoint;
      if (route) {
        const o = p.objects.find((x) => x.id === route.objectId);
        if (o) this.showRoutePoint(node, currentOf(o) === route.index);
        continue;
      }
      const id = node.userData.walkedOf ?? node.userData.markerOf;
      if (!id) continue;
      const o = p.objects.find((x) => x.id === id);
      const keys = o ? (objectPath(o)?.keyframes ?? []) : [];
      node.visible = !!o && state.cameraMotionPlaying && keys.length >= 2;
      if (!node.visible || !o) continue;
      const at = (t: number) =>
        collideObjectTransform(o, objectTransformAt(o, t, this.duration), p.scene, p.objects)
          .position;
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

  /** The camera path's travelled part and its playhead follow the playback position. */
  private tickCameraAids(progress: number) {
    const state = this.state!;
    const p = state.project;
    const show = state.cameraMotionPlaying || progress > 0.0001;
    const states = new Map<string, PointPlayback[]>();
    for (const node of this.aids.children) {
      const point = node.userData.cameraPoint;
      const id = point?.cameraId ?? node.userData.playheadOf ?? node.userData.activeSegmentOf;
      if (!id) continue;
      const camera = p.cameras.find((c) => c.id === id);
      if (!camera) continue;
      if (point) {
        if (!states.has(id))
          states.set(id, cameraPointStates(camera, progress, state.cameraMotionPlaying));
        const playback = states.get(id)![point.index] ?? "idle";
        if (node.userData.playback !== playback) this.showCameraPoint(node, playback);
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

  /** What a click on `node` selects: the object, or its crowd for a crowd member. */
  pick(node: Object3D | null): { objectId: string | null; crowdId: string | null } | null {
    for (let n: Object3D | null = node; n; n = n.parent) {
      const id = n.userData?.directorObjectId as string | undefined;
      if (id) {
        const object = this.state?.project.objects.find((o) => o.id === id);
        return { objectId: id, crowdId: object?.crowdId ?? null };
      }
      if (n.userData?.cameraId)
        return { objectId: n.userData.cameraObjectId ?? null, crowdId: null };
    }
    return null;
  }

  /** The node that carries the gizmo, when the selection may be moved. */
  gizmoTarget(): GizmoTarget | null {
    const s = this.state;
    if (!s || !this.interactive || s.cameraPilotMode !== "idle") return null;
    if (s.selectedCrowdId) {
      const members = s.project.objects.filter((o) => o.crowdId === s.selectedCrowdId);
      const group = this.crowdGroups.get(s.selectedCrowdId);
      if (!group || members.some((m) => m.locked)) return null;
      return { kind: "crowd", id: s.selectedCrowdId, node: group };
    }
    const many = this.aids.children.find((c) => c.userData.multiSelectionOf);
    if (many) return { kind: "camera-points", id: many.userData.multiSelectionOf, node: many };
    // a single selected path point carries its own (translate) gizmo
    const points = s.selectedCameraKeyframeIds;
    if (points.length === 1 && points[0]) {
      const handle = this.aids.children.find(
        (c) => c.userData.cameraPoint?.keyframeId === points[0],
      );
      if (handle)
        return {
          kind: "camera-point",
          id: handle.userData.cameraPoint.cameraId,
          keyframeId: points[0],
          node: handle,
        };
    }
    if (s.selectedObjectMotionKeyframeId) {
      const handle = this.aids.children.find(
        (c) => c.userData.routePoint?.keyframeId === s.selectedObjectMotionKeyframeId,
      );
      return handle
        ? {
            kind: "route-point",
            id: handle.userData.routePoint.objectId,
            keyframeId: s.selectedObjectMotionKeyframeId,
            node: handle,
          }
        : null;
    }
    const primary = primaryObjectId(s);
    const object = s.project.objects.find((o) => o.id === primary);
    if (!object || object.locked || object.crowdId || s.motionStudioOpen) return null;
    if (object.kind === "camera") {
      if (s.viewMode !== "director") return null;
      const body = this.aids.children.find((c) => c.userData.cameraObjectId === object.id);
      return body && s.selectedCameraKeyframeIds.length === 0
        ? { kind: "camera", id: object.linkedCameraId!, node: body }
        : null;
    }
    const view = this.views.get(object.id);
    return view ? { kind: "object", id: object.id, node: view.group } : null;
  }

  /** The objects' nodes, for picking. */
  pickables(): Object3D[] {
    return [...[...this.views.values()].map((v) => v.group), ...this.aids.children];
  }

  /** Settles once every figure and model has loaded (or fallen back). */
  async ready(): Promise<void> {
    await Promise.all([...this.views.values()].map((v) => v.figure?.ready ?? v.model?.ready));
  }

  /** Settles once every figure plays the clip the last tick asked for: a frame drawn after
   *  it shows the moment's action, not the pose it had while its clip was still coming. */
  async settled(): Promise<void> {
    await this.ready();
    await Promise.all([...this.views.values()].map((v) => v.figure?.settled()));
  }

  dispose() {
    for (const view of this.views.values()) {
      this.clearContent(view);
      for (const d of view.decor) disposeTree(d);
    }
    this.views.clear();
    disposeTree(this.root);
  }
}
