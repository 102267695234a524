// The stage: ground, objects, crowds, camera bodies, paths and routes, built as a three.js
// graph from the director's store. Records are replaced, never changed in place, so a view is
// rebuilt only when its own record (or what it shows of the editor) changes; what follows the
// playback position is written into the nodes every frame by `tick`.
import {
  Group,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  PlaneGeometry,
  RingGeometry,
  SphereGeometry,
  type Object3D,
} from "three";
import type { CSS2DObject } from "three/examples/jsm/renderers/CSS2DRenderer.js";
import { characterMoment, timelineDuration } from "../model/actions";
import { cameraPath, objectPath, objectTransformAt, sampleCameraPath } from "../model/paths";
import { bodyTypeDefinition, normalizeBodyType } from "../model/poses";
import {
  type DirectorProject,
  type SceneObject,
  type Transform,
  type Vec3,
} from "../model/records";
import { cameraViewAt, collideCameraPoint, collideObjectTransform } from "../model/tracking";
import { crowdTransform, primaryObjectId, type DirectorState } from "../store";
import { addCameraPath, cameraBody, tickCameraAids } from "./cameraAids";
import { CharacterFigure, ImportedModelView } from "./figures";
import { groundMaterial, groundTexture, groundTint } from "./ground";
import { buildPrimitive } from "./props";
import { addCharacterRoutes, tickRoutes } from "./routeAids";
import { disposeTree, hide, label, overAll, polyline, setTransform } from "./stageDraw";
import { STAGE_TEXTS } from "./texts";

export type RenderMode = "interactive" | "clean-camera" | "director-monitor";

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
      addCharacterRoutes(this.aids, state, {
        progress: this.progress,
        duration: this.duration,
        handles: this.interactive,
      });
    if (this.interactive && state.viewMode === "director") {
      for (const camera of p.cameras) {
        const object = p.objects.find((o) => o.linkedCameraId === camera.id && o.kind === "camera");
        if (object && !object.visible) continue;
        if (!state.motionStudioOpen && !camera.isVirtual)
          this.aids.add(cameraBody(camera, object, this.showsLabels(state)));
        const active = (p.activeCameraId ?? p.cameras[0]?.id) === camera.id;
        const pathShown =
          state.cameraPilotMode === "idle" &&
          ((object && primaryObjectId(state) === object.id) || (state.motionStudioOpen && active));
        if (pathShown) addCameraPath(this.aids, camera, state, this.progress, collideEye);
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
    tickCameraAids(this.aids, state, progress);
    tickRoutes(this.aids, state, progress, this.duration);
    const dot = this.aids.getObjectByName("monitor-camera-position");
    if (dot) {
      const camera = p.cameras.find((c) => c.id === p.activeCameraId) ?? p.cameras[0];
      if (camera) dot.position.set(...cameraViewAt(camera, p.objects, progress, p.scene).position);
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
