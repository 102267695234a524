// The picture-in-picture monitor's canvas: the other view of the stage, drawn in its own loop.
import {
  AmbientLight,
  DirectionalLight,
  Matrix4,
  PerspectiveCamera,
  Scene,
  Vector3,
  WebGLRenderer,
} from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import type { CameraSnapshot } from "../model/records";
import { createSmoothingState, smoothedCameraView } from "../model/tracking";
import { getPlaybackProgress } from "../playbackClock";
import { useDirectorStore } from "../store";
import { StageBackground } from "./background";
import { DETAIL_PIXELS } from "./proceduralFigure";
import { activeCamera } from "./runtime";
import { StageContent } from "./stage";

/**
 * However still the picture, it is drawn again this often: textures and files that arrive on
 * their own (a panorama, a ground's pictures) show without anything telling the monitor.
 */
const MONITOR_REFRESH_MS = 1000;

export class MonitorView {
  private readonly scene = new Scene();
  private readonly camera = new PerspectiveCamera(50, 16 / 9, 0.05, 2000);
  private readonly stage: StageContent;
  private readonly renderer: WebGLRenderer;
  private readonly background: StageBackground;
  private controls: OrbitControls | null = null;
  private smoothing = createSmoothingState();
  private frameId = 0;
  private unsub: () => void;
  /** Set when the stage or the store changed since the last draw. */
  private dirty = true;
  private drawnAt = -Infinity;
  private readonly drawnView = new Matrix4();
  private readonly drawnProjection = new Matrix4();
  private drawnProgress = Number.NaN;
  private drawnSize = "";
  /** Pictures the monitor has drawn. */
  framesDrawn = 0;

  constructor(
    private readonly host: HTMLElement,
    private readonly mainMode: "director" | "camera",
    options: { antialias: boolean; dpr: number; director: CameraSnapshot },
  ) {
    this.stage = new StageContent(mainMode === "director" ? "clean-camera" : "director-monitor");
    this.renderer = new WebGLRenderer({ antialias: options.antialias });
    this.renderer.setPixelRatio(options.dpr);
    this.renderer.domElement.className = "motion-monitor-canvas";
    host.appendChild(this.renderer.domElement);
    this.scene.add(new AmbientLight(0xffffff, 1.15));
    const sun = new DirectionalLight(0xffffff, 1.2);
    sun.position.set(8, 10, 6);
    this.scene.add(sun, this.stage.root);
    this.background = new StageBackground(this.scene);
    if (mainMode === "camera") {
      const d = options.director;
      const fov = useDirectorStore.getState().motionMonitorFov ?? d.fov;
      this.camera.fov = fov;
      this.camera.position.set(...d.position);
      this.camera.lookAt(new Vector3(...d.target));
      this.controls = new OrbitControls(this.camera, this.renderer.domElement);
      this.controls.enableDamping = true;
      this.controls.target.set(...d.target);
      this.controls.rotateSpeed = 0.55;
      this.controls.zoomSpeed = 0.65;
    }
    this.stage.onChange = () => (this.dirty = true);
    const sync = () => {
      this.dirty = true;
      const s = useDirectorStore.getState();
      this.stage.sync(s, getPlaybackProgress());
      const scene = s.project.scene;
      this.background.sync(
        {
          backgroundColor: scene.backgroundColor,
          backgroundBrightness: scene.backgroundBrightness,
          panoramaAsset: s.project.assets.find((a) => a.id === s.project.panoramaAssetId) ?? null,
          panoramaRadius: scene.panoramaRadius,
          panoramaYaw: scene.panoramaYaw,
        },
        this.renderer,
      );
    };
    this.unsub = useDirectorStore.subscribe(sync);
    sync();
    this.frameId = requestAnimationFrame(() => this.frame());
  }

  setDpr(dpr: number) {
    this.renderer.setPixelRatio(dpr);
    this.dirty = true;
  }

  /**
   * The second view of the stage is drawn only when its picture can have changed: the store or
   * the stage changed, playback moved, its camera moved or its canvas was resized. A still shot
   * beside a busy main view then costs nothing but the check.
   */
  private frame(now = performance.now()) {
    this.frameId = requestAnimationFrame((t) => this.frame(t));
    const w = Math.max(1, this.host.clientWidth);
    const h = Math.max(1, this.host.clientHeight);
    const canvas = this.renderer.domElement;
    if (canvas.clientWidth !== w || canvas.clientHeight !== h) this.renderer.setSize(w, h, true);
    this.camera.aspect = w / h;
    const s = useDirectorStore.getState();
    const progress = getPlaybackProgress();
    this.stage.tick(progress);
    const camera = activeCamera(s);
    if (this.mainMode === "director" && camera) {
      const view = smoothedCameraView({
        camera,
        objects: s.project.objects,
        progress,
        sceneSettings: s.project.scene,
        smoothingState: this.smoothing,
      });
      this.camera.fov = s.motionMonitorFov ?? view.fov;
      this.camera.position.set(...view.position);
      this.camera.lookAt(new Vector3(...view.target));
    } else {
      this.camera.fov = s.motionMonitorFov ?? this.camera.fov;
      this.controls?.update();
    }
    this.camera.updateProjectionMatrix();
    this.camera.updateMatrixWorld();
    const size = `${canvas.width}x${canvas.height}`;
    const still =
      !this.dirty &&
      progress === this.drawnProgress &&
      size === this.drawnSize &&
      this.camera.matrixWorld.equals(this.drawnView) &&
      this.camera.projectionMatrix.equals(this.drawnProjection) &&
      now - this.drawnAt < MONITOR_REFRESH_MS;
    if (still) return;
    this.dirty = false;
    this.drawnAt = now;
    this.drawnProgress = progress;
    this.drawnSize = size;
    this.drawnView.copy(this.camera.matrixWorld);
    this.drawnProjection.copy(this.camera.projectionMatrix);
    this.camera.userData[DETAIL_PIXELS] = canvas.height;
    this.renderer.render(this.scene, this.camera);
    this.framesDrawn += 1;
  }

  dispose() {
    cancelAnimationFrame(this.frameId);
    this.unsub();
    this.controls?.dispose();
    this.background.dispose();
    this.stage.dispose();
    this.renderer.domElement.remove();
    this.renderer.dispose();
  }
}
