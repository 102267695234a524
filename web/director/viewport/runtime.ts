// The main canvas of the director: renderer, cameras and controls, the frame loop (playback,
// flight, pilot, shot follower, stage, governor) and picking. Plain three.js: the stage is a
// graph the store rebuilds piecewise and the loop writes every frame, which a declarative tree
// would only re-render around.
import {
  AmbientLight,
  DirectionalLight,
  PerspectiveCamera,
  Raycaster,
  Scene,
  Vector2,
  Vector3,
  WebGLRenderer,
} from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { TransformControls } from "three/examples/jsm/controls/TransformControls.js";
import { CSS2DRenderer } from "three/examples/jsm/renderers/CSS2DRenderer.js";
import { bodyPartWorldPosition } from "../characterCheck";
import { crowdMemberIds } from "../model/ops/crowds";
import { cameraPath, keyframeArrivalProgress, motionToPlay } from "../model/paths";
import type { CameraSnapshot, DirectorCamera, Transform, Vec3 } from "../model/records";
import { createSmoothingState, smoothedCameraView, type ResolveBodyPart } from "../model/tracking";
import { getPlaybackProgress, setPlaybackProgress } from "../playbackClock";
import { useDirectorStore, type DirectorState } from "../store";
import type { ViewportHandle } from "../viewportServices";
import { StageBackground, backgroundInput, type PanoramaStatus } from "./background";
import { startBenchmark } from "./benchmark";
import {
  Governor,
  profileRecord,
  type BenchmarkMode,
  type PerformanceProfileRecord,
  type ProfileId,
} from "./performance";
import { FadingGrid } from "./grid";
import { stageHits } from "./pick";
import { CameraPilot, DirectorFlight } from "./pilot";
import { DETAIL_PIXELS } from "./proceduralFigure";
import { StageContent, type GizmoTarget } from "./stage";
import { HIDE_FROM_CAPTURE } from "./stageDraw";

export const DEFAULT_DIRECTOR_VIEW: CameraSnapshot = {
  fov: 50,
  position: [0, 1.55, 5.4],
  target: [0, 1.05, 0],
};
export const COMMIT_EVERY_MS = 80;

const sameSnapshot = (a: CameraSnapshot, b: CameraSnapshot) =>
  Math.abs(a.fov - b.fov) < 0.00001 &&
  [0, 1, 2].every(
    (i) =>
      Math.abs(a.position[i] - b.position[i]) < 0.00001 &&
      Math.abs(a.target[i] - b.target[i]) < 0.00001,
  );

const round6 = (v: number) => Number(v.toFixed(6));

/** The latest view always at hand; commits at most every 80 ms unless immediate. */
export class SnapshotCommitter {
  latest: CameraSnapshot;
  committed: CameraSnapshot;
  private last = -Infinity;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    initial: CameraSnapshot,
    private readonly onCommit: (s: CameraSnapshot) => void,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.latest = initial;
    this.committed = initial;
  }

  update(snapshot: CameraSnapshot, immediate = false) {
    this.latest = snapshot;
    const wait = COMMIT_EVERY_MS - (this.now() - this.last);
    if (immediate || wait <= 0) return this.commit();
    this.timer ??= setTimeout(() => this.commit(), wait);
  }

  commit() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.last = this.now();
    if (sameSnapshot(this.latest, this.committed)) return;
    this.committed = this.latest;
    this.onCommit(this.committed);
  }

  dispose() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

/**
 * Centres a camera's projection on the part of a w × h stage left of `coveredRight` pixels: its
 * frustum is that of a view wider by the covered part, shown without its right end, so what the
 * camera looks at sits in the middle of what is visible (and of the aspect frame, which keeps
 * to the same insets), at the same vertical field of view and pixel scale.
 */
export function frameBesideCovered(
  camera: PerspectiveCamera,
  w: number,
  h: number,
  coveredRight: number,
) {
  const right = Math.min(Math.max(0, coveredRight), Math.max(0, w - 1));
  if (right > 0) {
    camera.aspect = (w + right) / h;
    camera.setViewOffset(w + right, h, right, 0, w, h);
  } else {
    camera.aspect = w / h;
    camera.clearViewOffset();
  }
  camera.updateProjectionMatrix();
}

export const activeCamera = (s: Pick<DirectorState, "project">): DirectorCamera | null =>
  s.project.cameras.find((c) => c.id === s.project.activeCameraId) ?? s.project.cameras[0] ?? null;

/** Whether something moves when playback runs: a camera move, a route, an action or a preview. */
/**
 * What the frame overlay leaves free of the stage, CSS pixels. The side panels sit beside the
 * stage, not over it; only the workbench covers its right, and not while it previews the shot.
 */
export function stageFrameInsets(
  s: Pick<
    DirectorState,
    "project" | "characterActionPreview" | "cameraPilotMode" | "motionStudioOpen" | "viewMode"
  >,
) {
  const piloting = s.cameraPilotMode !== "idle";
  const previewing =
    s.motionStudioOpen && s.viewMode === "camera" && playbackFacts(s).cameraMoves && !piloting;
  const right = s.motionStudioOpen && !piloting && !previewing ? 380 : 0;
  return { left: 0, right, top: 0, bottom: 0 };
}

export function playbackFacts(s: Pick<DirectorState, "project" | "characterActionPreview">) {
  const camera = activeCamera(s);
  const path = camera ? cameraPath(camera) : null;
  const motion = motionToPlay(camera, s.project.objects, s.characterActionPreview);
  const duration = path && path.duration > 0 ? path.duration : 6;
  return { camera, path, ...motion, duration };
}

export interface RuntimeHooks {
  onContextLost(lost: boolean): void;
  onPanorama(status: PanoramaStatus): void;
  onSnapshot(snapshot: CameraSnapshot): void;
  onCanvas?(canvas: HTMLCanvasElement): void;
  /** The active profile, whenever the governor or the setting changes it. */
  onProfile?(id: string): void;
  /** The main loop stopped for an export, or runs again. */
  onPaused?(paused: boolean): void;
}

export interface RuntimeOptions {
  creation: PerformanceProfileRecord;
  initialProfile: ProfileId;
  governed: boolean;
  benchmark: BenchmarkMode | null;
}

export class DirectorRuntime {
  readonly scene = new Scene();
  readonly camera = new PerspectiveCamera(50, 16 / 9, 0.05, 2000);
  readonly stage = new StageContent("interactive");
  renderer: WebGLRenderer | null = null;
  controls: OrbitControls | null = null;
  private gizmo: TransformControls | null = null;
  private gizmoKey = "";
  private labels: CSS2DRenderer | null = null;
  private background: StageBackground;
  private grid: FadingGrid | null = null;
  private flight = new DirectorFlight();
  private pilot: CameraPilot | null = null;
  private smoothing = createSmoothingState();
  private frameId = 0;
  private lastFrame = 0;
  private unsub: (() => void) | null = null;
  private resize: ResizeObserver | null = null;
  private playKey = "";
  private playStart = 0;
  private lastUiWrite = -Infinity;
  private uiFps = 30;
  private governor: Governor;
  private stopBenchmark: (() => void) | null = null;
  private down: { x: number; y: number } | null = null;
  private dragging = false;
  readonly snapshot: SnapshotCommitter;
  profile: PerformanceProfileRecord;
  private disposed = false;
  private paused = false;
  /** Frames the main canvas has drawn. */
  framesDrawn = 0;

  constructor(
    private readonly host: HTMLElement,
    private readonly hooks: RuntimeHooks,
    private options: RuntimeOptions,
    private readonly dpr: () => number = () => globalThis.devicePixelRatio || 1,
  ) {
    this.profile = options.creation;
    this.uiFps = options.creation.playbackUiFps;
    this.governor = new Governor(
      options.initialProfile === "balanced" ? "balanced" : "fluid",
      (id) => this.onGovernorProfile(id),
    );
    this.background = new StageBackground(this.scene, (s) => hooks.onPanorama(s));
    this.scene.add(new AmbientLight(0xffffff, 1.15));
    const sun = new DirectionalLight(0xffffff, 1.2);
    sun.position.set(8, 10, 6);
    this.scene.add(sun);
    this.scene.add(this.stage.root);
    this.stage.onChange = () => {};
    this.snapshot = new SnapshotCommitter(DEFAULT_DIRECTOR_VIEW, (s) => {
      this.applyDirectorView(s);
      hooks.onSnapshot(s);
    });
    this.createCanvas();
    this.unsub = useDirectorStore.subscribe((s, prev) => this.sync(s, prev));
    this.sync(useDirectorStore.getState(), null);
    this.resize =
      typeof ResizeObserver === "function" ? new ResizeObserver(() => this.fit()) : null;
    this.resize?.observe(host);
    this.lastFrame = performance.now();
    this.frameId = requestAnimationFrame((t) => this.frame(t));
  }

  /** A new canvas, at start and whenever the old context came back from a loss. */
  private createCanvas() {
    this.dropCanvas();
    const renderer = new WebGLRenderer({
      antialias: this.profile.antialias,
      preserveDrawingBuffer: this.profile.preserveDrawingBuffer,
      powerPreference: "high-performance",
    });
    renderer.setPixelRatio(this.profile.mainDpr);
    renderer.shadowMap.enabled = false;
    const canvas = renderer.domElement;
    canvas.className = "director-canvas-element";
    canvas.addEventListener("webglcontextlost", (e) => {
      e.preventDefault();
      this.hooks.onContextLost(true);
    });
    canvas.addEventListener("webglcontextrestored", () => {
      this.createCanvas();
      this.hooks.onContextLost(false);
    });
    canvas.addEventListener("pointerdown", (e) => (this.down = { x: e.clientX, y: e.clientY }));
    canvas.addEventListener("pointerup", (e) => this.click(e));
    this.host.appendChild(canvas);
    this.renderer = renderer;
    const labels = new CSS2DRenderer();
    labels.domElement.className = "director-labels";
    this.host.appendChild(labels.domElement);
    this.labels = labels;
    // the camera looks at the committed view's target, and that view is taken back from it
    const s = this.snapshot?.committed ?? DEFAULT_DIRECTOR_VIEW;
    this.camera.fov = s.fov;
    this.camera.position.set(...s.position);
    this.camera.lookAt(new Vector3(...s.target));
    this.camera.updateProjectionMatrix();
    const controls = new OrbitControls(this.camera, canvas);
    controls.enableDamping = true;
    controls.target.set(...s.target);
    controls.addEventListener("change", () => this.snapshot.update(this.cameraSnapshot()));
    this.controls = controls;
    const gizmo = new TransformControls(this.camera, canvas);
    gizmo.addEventListener("dragging-changed", (e) => {
      const dragging = !!(e as unknown as { value: boolean }).value;
      this.dragging = dragging;
      if (controls)
        controls.enabled = !dragging && useDirectorStore.getState().cameraPilotMode === "idle";
      const store = useDirectorStore.getState();
      if (dragging) {
        const n = this.attached?.node;
        this.dragStart = n ? [n.position.x, n.position.y, n.position.z] : null;
        if (n) delete n.userData.lastPosition;
        store.beginUndoBatch();
      } else {
        store.endUndoBatch();
        // the handles were rebuilt under the drag: the gizmo moves to the new one
        this.syncGizmo(useDirectorStore.getState());
      }
    });
    gizmo.addEventListener("objectChange", () => this.gizmoMoved());
    const helper = gizmo.getHelper();
    helper.userData[HIDE_FROM_CAPTURE] = true;
    helper.name = "transform-gizmo";
    this.scene.add(helper);
    this.gizmo = gizmo;
    this.gizmoKey = "";
    this.fit();
    this.hooks.onCanvas?.(canvas);
    if (this.options.benchmark)
      this.stopBenchmark = startBenchmark(renderer, this.options.benchmark, this.profile.id);
    this.background.sync(backgroundInput(useDirectorStore.getState().project), renderer);
  }

  private dropCanvas() {
    this.stopBenchmark?.();
    this.stopBenchmark = null;
    if (this.gizmo) {
      this.gizmo.detach();
      this.scene.remove(this.gizmo.getHelper());
      this.gizmo.dispose();
      this.gizmo = null;
    }
    this.controls?.dispose();
    this.controls = null;
    this.labels?.domElement.remove();
    this.labels = null;
    if (this.renderer) {
      this.renderer.domElement.remove();
      this.renderer.dispose();
      this.renderer = null;
    }
  }

  private fit() {
    const w = Math.max(1, this.host.clientWidth);
    const h = Math.max(1, this.host.clientHeight);
    this.renderer?.setSize(w, h, true);
    this.labels?.setSize(w, h);
    this.frameView(w, h);
  }

  /** The right inset the view is centred beside (the workbench's width while it is open). */
  private coveredRight = 0;

  private frameView(w: number, h: number) {
    frameBesideCovered(this.camera, w, h, this.coveredRight);
  }

  private syncCoveredRight(s: DirectorState) {
    const right = stageFrameInsets(s).right;
    if (right === this.coveredRight) return;
    this.coveredRight = right;
    this.frameView(Math.max(1, this.host.clientWidth), Math.max(1, this.host.clientHeight));
  }

  cameraSnapshot(): CameraSnapshot {
    const t = this.controls?.target ?? new Vector3(...this.snapshot.latest.target);
    return {
      fov: this.camera.fov,
      position: [this.camera.position.x, this.camera.position.y, this.camera.position.z].map(
        round6,
      ) as Vec3,
      target: [t.x, t.y, t.z].map(round6) as Vec3,
    };
  }

  /** Moves the free view to a snapshot (gizmo buttons, the pilot's end, loaded views). */
  loadDirectorView(snapshot: CameraSnapshot) {
    this.snapshot.update(snapshot, true);
  }

  private applyDirectorView(s: CameraSnapshot) {
    const state = useDirectorStore.getState();
    if (state.viewMode !== "director" || state.cameraPilotMode !== "idle") return;
    this.camera.fov = s.fov;
    this.camera.position.set(...s.position);
    this.camera.lookAt(new Vector3(...s.target));
    this.camera.updateProjectionMatrix();
    this.camera.updateMatrixWorld();
    this.controls?.target.set(...s.target);
  }

  private sync(s: DirectorState, prev: DirectorState | null) {
    this.syncCoveredRight(s);
    this.stage.sync(s, getPlaybackProgress());
    this.background.sync(backgroundInput(s.project), this.renderer);
    const scene = s.project.scene;
    if (scene.showGrid && !this.grid) {
      this.grid = new FadingGrid();
      this.scene.add(this.grid);
    } else if (!scene.showGrid && this.grid) {
      this.scene.remove(this.grid);
      this.grid.dispose();
      this.grid = null;
    }
    if (this.grid) this.grid.position.y = scene.groundHeight + 0.002;
    const piloting = s.cameraPilotMode !== "idle";
    if (this.controls) {
      this.controls.enabled = s.viewMode === "director" && !piloting && !this.dragging;
      this.controls.rotateSpeed = s.viewportRotateSensitivity;
      this.controls.zoomSpeed = s.viewportZoomSensitivity;
    }
    if (piloting && !this.pilot && this.renderer) this.startPilot();
    if (!piloting && this.pilot) this.endPilot();
    if (prev && prev.viewMode !== s.viewMode && s.viewMode === "director")
      this.applyDirectorView(this.snapshot.committed);
    if (prev && prev.performanceProfile !== s.performanceProfile && s.performanceProfile === "auto")
      this.governor.reset(this.options.initialProfile === "balanced" ? "balanced" : "fluid");
    this.syncGizmo(s);
  }

  private attached: GizmoTarget | null = null;
  private dragStart: Vec3 | null = null;

  private syncGizmo(s: DirectorState) {
    const gizmo = this.gizmo;
    // a drag keeps its node: the records it writes rebuild the handles under it
    if (!gizmo || this.dragging) return;
    const target = this.stage.gizmoTarget();
    const key = target
      ? `${target.kind}:${target.id}:${target.node.uuid}:${s.transformMode}:${s.project.scene.snapToGrid}`
      : "";
    if (key === this.gizmoKey) return;
    this.gizmoKey = key;
    this.attached = target;
    if (!target) {
      gizmo.detach();
      return;
    }
    const mode =
      target.kind === "camera-point" || target.kind === "camera-points"
        ? "translate"
        : s.transformMode;
    gizmo.setMode(mode);
    gizmo.setTranslationSnap(s.project.scene.snapToGrid ? 1 : null);
    gizmo.attach(target.node);
    const helper = gizmo.getHelper();
    helper.userData.mode = mode;
    if (!helper.userData.axisOnlyGizmo) {
      const update = helper.updateMatrixWorld.bind(helper);
      helper.updateMatrixWorld = (force?: boolean) => {
        update(force);
        // in translate mode only the three axes: no plane handles, drawn or picked
        helper.traverse((n) => {
          if (["XY", "YZ", "XZ"].includes(n.name)) n.visible = helper.userData.mode !== "translate";
        });
      };
      helper.userData.axisOnlyGizmo = true;
    }
  }

  private gizmoMoved() {
    const target = this.attached;
    if (!target) return;
    const n = target.node;
    const parts: Transform = {
      position: [n.position.x, n.position.y, n.position.z],
      rotation: [n.rotation.x, n.rotation.y, n.rotation.z],
      scale: [n.scale.x, n.scale.y, n.scale.z],
    };
    const store = useDirectorStore.getState();
    if (store.viewMode !== "director") store.setViewMode("director");
    if (target.kind === "object") store.updateObjectTransform(target.id, parts);
    else if (target.kind === "crowd")
      store.updateGroupTransform(crowdMemberIds(store.project, target.id), parts);
    else if (target.kind === "camera-points") {
      // the offset since the handle's last place moves every selected point once
      const last =
        (n.userData.lastPosition as Vec3 | undefined) ?? this.dragStart ?? parts.position;
      const delta = [0, 1, 2].map((i) => parts.position[i] - last[i]);
      if (delta.some((d) => Math.abs(d) > 0.000001)) {
        store.translateSelectedCameraMotionKeyframes(target.id, delta);
        n.userData.lastPosition = parts.position;
      }
    } else if (target.kind === "camera-point")
      store.updateCameraMotionKeyframe(target.id, target.keyframeId!, { position: parts.position });
    else if (target.kind === "route-point") {
      const object = store.project.objects.find((o) => o.id === target.id);
      const key = object?.motionPath?.keyframes.find((k) => k.id === target.keyframeId);
      if (key)
        store.updateObjectMotionKeyframe(target.id, target.keyframeId!, {
          transform: {
            position: parts.position,
            rotation: parts.rotation,
            scale: key.transform.scale,
          },
        });
    } else {
      const camera = store.project.cameras.find((c) => c.id === target.id);
      if (!camera) return;
      const dir = new Vector3(0, 0, 1).applyQuaternion(n.quaternion);
      const distance = Math.max(new Vector3(...camera.target).distanceTo(n.position), 0.1);
      const aim = n.position.clone().addScaledVector(dir, distance);
      store.updateCamera(camera.id, { transform: parts, target: [aim.x, aim.y, aim.z] });
    }
  }

  private click(e: PointerEvent) {
    const down = this.down;
    this.down = null;
    if (!down || this.dragging || !this.renderer) return;
    if (Math.hypot(e.clientX - down.x, e.clientY - down.y) > 4) return;
    const store = useDirectorStore.getState();
    if (store.cameraPilotMode !== "idle") return;
    const rect = this.renderer.domElement.getBoundingClientRect();
    const pointer = new Vector2(
      ((e.clientX - rect.left) / rect.width) * 2 - 1,
      -((e.clientY - rect.top) / rect.height) * 2 + 1,
    );
    const ray = new Raycaster();
    ray.setFromCamera(pointer, this.camera);
    const onScreen = {
      x: e.clientX - rect.left,
      y: e.clientY - rect.top,
      width: rect.width,
      height: rect.height,
    };
    for (const hit of stageHits(ray, this.camera, this.stage.pickables(), onScreen)) {
      if (!hit.object.visible && !/hit-area$/.test(hit.object.name)) continue;
      const route = hit.object.userData.routePoint;
      if (route) {
        store.selectObject(route.objectId);
        useDirectorStore.getState().selectObjectMotionKeyframe(route.keyframeId);
        return;
      }
      const point = hit.object.userData.cameraPoint;
      if (point) {
        const camera = store.project.cameras.find((c) => c.id === point.cameraId);
        useDirectorStore.getState().selectCameraMotionKeyframe(point.keyframeId);
        if (camera)
          useDirectorStore
            .getState()
            .setCameraMotionProgress(keyframeArrivalProgress(camera, point.index));
        return;
      }
      const picked = this.stage.pick(hit.object);
      if (!picked) continue;
      if (picked.crowdId) store.selectCrowd(picked.crowdId);
      else if (picked.objectId) store.selectObject(picked.objectId);
      return;
    }
    store.openSceneInspector();
  }

  // ---- the pilot ----

  startPilotHandlers() {
    const store = () => useDirectorStore.getState();
    return {
      onExit: () => {
        if (this.pilot) this.snapshot.latest = this.pilot.snapshot;
        store().stopCameraPilot();
      },
      onRecord: () => this.recordPilot(),
      onTogglePlayback: () => this.togglePlayback(),
    };
  }

  private startPilot() {
    const handlers = this.startPilotHandlers();
    const store = () => useDirectorStore.getState();
    this.pilot = new CameraPilot(
      this.camera,
      this.renderer!.domElement,
      () => this.stage.pickables(),
      {
        ...handlers,
        hovered: (id) => store().setCameraPilotHoveredTarget(id),
        locked: () => ({
          objectId: store().cameraPilotLockedTargetId,
          point: store().cameraPilotLockedPoint,
          follow: store().cameraPilotFollowTarget,
        }),
        lockObject: (id) => store().setCameraPilotLockedTarget(id),
        lockPoint: (p) => store().setCameraPilotLockedPoint(p),
        sensitivity: () => ({
          rotate: store().viewportRotateSensitivity,
          zoom: store().viewportZoomSensitivity,
        }),
      },
      this.snapshot.latest,
    );
  }

  private endPilot() {
    const last = this.pilot!.snapshot;
    this.pilot!.dispose();
    this.pilot = null;
    this.snapshot.update(last, true);
    this.applyDirectorView(this.snapshot.committed);
  }

  recordPilot(snapshot?: CameraSnapshot) {
    const s = useDirectorStore.getState();
    const camera = activeCamera(s);
    if (!camera) return;
    const facts = playbackFacts(s);
    const shot = snapshot ?? this.pilot?.snapshot ?? this.snapshot.latest;
    const editing = s.cameraPilotEditKeyframeId;
    s.recordCameraMotionSnapshot(
      camera.id,
      shot,
      editing,
      facts.objectMotion && s.cameraMotionPlaying ? getPlaybackProgress() : null,
    );
    if (editing) useDirectorStore.getState().stopCameraPilot();
  }

  togglePlayback() {
    const s = useDirectorStore.getState();
    if (s.cameraMotionPlaying) return s.setCameraMotionPlaying(false);
    if (!playbackFacts(s).objectMotion) return;
    if (getPlaybackProgress() >= 0.999) s.setCameraMotionProgress(0);
    useDirectorStore.getState().setCameraMotionPlaying(true);
  }

  // ---- profiles ----

  private onGovernorProfile(id: "fluid" | "balanced") {
    this.applyProfile(profileRecord(id, this.dpr()));
  }

  applyProfile(record: PerformanceProfileRecord) {
    this.profile = {
      ...this.profile,
      mainDpr: record.mainDpr,
      monitorDpr: record.monitorDpr,
      gizmoDpr: record.gizmoDpr,
      playbackUiFps: record.playbackUiFps,
      id: record.id,
    };
    this.uiFps = record.playbackUiFps;
    this.renderer?.setPixelRatio(record.mainDpr);
    this.fit();
    this.hooks.onProfile?.(record.id);
  }

  setGoverned(governed: boolean) {
    if (governed !== this.options.governed)
      this.governor.reset(this.options.initialProfile === "balanced" ? "balanced" : "fluid");
    this.options = { ...this.options, governed };
  }

  /** What captures and the video export are made from while this canvas is up. */
  handle(): ViewportHandle {
    return {
      renderer: () => this.renderer,
      scene: this.scene,
      camera: this.camera,
      orbitTarget: () => {
        const t = this.controls?.target;
        return t ? [t.x, t.y, t.z] : null;
      },
      directorSnapshot: () => this.snapshot.latest,
      pause: (paused) => this.setPaused(paused),
    };
  }

  /**
   * Stops the main canvas's loop while something else renders the stage (the video export
   * draws its frames off-screen and needs the time); on resume playback picks up from the clock.
   */
  setPaused(paused: boolean) {
    if (this.disposed || paused === this.paused) return;
    this.paused = paused;
    this.hooks.onPaused?.(paused);
    if (paused) {
      cancelAnimationFrame(this.frameId);
      this.frameId = 0;
      return;
    }
    this.playKey = "";
    this.lastFrame = performance.now();
    this.frameId = requestAnimationFrame((t) => this.frame(t));
  }

  // ---- the frame ----

  private resolveBodyPart: ResolveBodyPart = (object, part) =>
    bodyPartWorldPosition(this.scene, object.id, part);

  private playback(now: number) {
    const s = useDirectorStore.getState();
    const facts = playbackFacts(s);
    if (!s.cameraMotionPlaying) {
      this.playKey = "";
      return;
    }
    if (!facts.playable) {
      s.setCameraMotionPlaying(false);
      return;
    }
    const key = JSON.stringify([
      facts.path,
      facts.duration,
      s.cameraMotionPlaybackRevision,
      facts.playable,
      this.uiFps,
    ]);
    const ms = facts.duration * 1000;
    if (key !== this.playKey) {
      this.playKey = key;
      this.playStart = now - getPlaybackProgress() * ms;
      this.lastUiWrite = -Infinity;
    }
    const p = (now - this.playStart) / ms;
    if (p >= 1) {
      if (facts.path?.loop) {
        this.playStart = now;
        setPlaybackProgress(0);
        useDirectorStore.setState({ cameraMotionProgress: 0 });
      } else {
        setPlaybackProgress(1);
        useDirectorStore.setState({ cameraMotionProgress: 1, cameraMotionPlaying: false });
      }
      return;
    }
    setPlaybackProgress(p);
    if (now - this.lastUiWrite >= 1000 / this.uiFps) {
      this.lastUiWrite = now;
      useDirectorStore.setState({ cameraMotionProgress: p });
    }
  }

  private frame(now: number) {
    if (this.disposed || this.paused) return;
    this.frameId = requestAnimationFrame((t) => this.frame(t));
    const dt = Math.max(0, now - this.lastFrame);
    this.lastFrame = now;
    const renderer = this.renderer;
    if (!renderer) return;
    this.playback(now);
    const s = useDirectorStore.getState();
    const progress = getPlaybackProgress();
    const piloting = s.cameraPilotMode !== "idle";
    const facts = playbackFacts(s);
    const previewing =
      s.motionStudioOpen && s.viewMode === "camera" && facts.cameraMoves && !piloting;
    this.flight.setActive(s.viewMode === "director" && !piloting && !previewing);
    this.stage.tick(progress);
    if (this.pilot) this.pilot.update(dt / 1000, now, this.scene);
    else if (s.viewMode === "camera" && facts.camera) {
      const view = smoothedCameraView({
        camera: facts.camera,
        objects: s.project.objects,
        progress,
        sceneSettings: s.project.scene,
        resolveBodyPart: this.resolveBodyPart,
        smoothingState: this.smoothing,
      });
      this.camera.fov = s.finishedShotFov ?? view.fov;
      this.camera.position.set(...view.position);
      this.camera.lookAt(new Vector3(...view.target));
      this.camera.updateProjectionMatrix();
    } else if (this.controls) {
      if (this.flight.update(dt / 1000, this.camera, this.controls.target))
        this.snapshot.update(this.cameraSnapshot());
      this.controls.update();
    }
    this.grid?.follow(this.camera);
    // figures draw the detail this canvas can show; other renders of the camera get it all
    this.camera.userData[DETAIL_PIXELS] = renderer.domElement.height;
    renderer.render(this.scene, this.camera);
    delete this.camera.userData[DETAIL_PIXELS];
    this.labels?.render(this.scene, this.camera);
    this.framesDrawn += 1;
    this.governor.frame(dt, now, {
      active: this.options.governed && !this.options.benchmark,
      hidden: typeof document !== "undefined" && document.visibilityState === "hidden",
    });
  }

  dispose() {
    this.disposed = true;
    cancelAnimationFrame(this.frameId);
    this.unsub?.();
    this.resize?.disconnect();
    this.pilot?.dispose();
    this.flight.dispose();
    this.snapshot.dispose();
    this.background.dispose();
    this.stage.dispose();
    this.dropCanvas();
  }
}
