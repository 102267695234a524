// The small 3D stage behind the multi-angle dialog, on plain three.js: the source picture as a
// plane at the origin, the orbit guides, and the new camera with its frustum. It draws only when
// something changed, at most once per animation frame.
import {
  BackSide,
  BoxGeometry,
  BufferGeometry,
  CameraHelper,
  Color,
  CylinderGeometry,
  DirectionalLight,
  Float32BufferAttribute,
  FrontSide,
  GridHelper,
  Group,
  HemisphereLight,
  LineBasicMaterial,
  LineLoop,
  Material,
  Mesh,
  MeshBasicMaterial,
  MeshLambertMaterial,
  Object3D,
  PerspectiveCamera,
  PlaneGeometry,
  Scene,
  SRGBColorSpace,
  Texture,
  TextureLoader,
  TorusGeometry,
  Vector3,
  WebGLRenderer,
} from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { angleToCameraPosition, clamp, LENS_FOCAL_LENGTHS, type AngleSettings } from "./angles";

const PLANE_SIZE = 2.7;
const GREY = 0x8f8f8f;
const PURPLE = 0xa78bfa;
const OVERVIEW_START = new Vector3(7.4, 5.4, 10.2);

export interface StageLabel {
  text: string;
  at: (d: number) => [number, number, number];
}

export const STAGE_LABELS: readonly StageLabel[] = [
  { text: "原始机位 · 0°", at: () => [0, -0.3, 4.8] },
  { text: "后方 · 180°", at: (d) => [0, -0.3, -(d + 0.25)] },
  { text: "原图左 · -90°", at: (d) => [-(d + 0.25), -0.3, 0] },
  { text: "原图右 · 90°", at: (d) => [d + 0.25, -0.3, 0] },
];

/** A point on the stage as percentages of its size; null when it lies outside the view. */
export type ScreenPoint = { left: number; top: number } | null;

export interface StageOverlay {
  labels: ScreenPoint[];
  handle: ScreenPoint;
}

export type PictureStatus = "none" | "loading" | "ready" | "failed";

/**
 * Watchers of the stage's drawing, for a page that measures it (tests, diagnostics): called
 * after every frame with the renderer that drew it.
 */
export const stageHooks: { onFrame: ((renderer: WebGLRenderer) => void) | null } = {
  onFrame: null,
};

export interface StageCallbacks {
  onOverlay: (overlay: StageOverlay) => void;
  onStatus: (status: PictureStatus) => void;
  /** The renderer's context went away: the stage can no longer draw. */
  onLost: () => void;
}

type StageSettings = Pick<
  AngleSettings,
  "azimuth" | "elevation" | "distance" | "lens" | "viewMode"
>;

const sameSettings = (a: StageSettings | null, b: StageSettings) =>
  !!a &&
  a.azimuth === b.azimuth &&
  a.elevation === b.elevation &&
  a.distance === b.distance &&
  a.lens === b.lens &&
  a.viewMode === b.viewMode;

const overviewScale = (distance: number) => clamp(distance, 4.8, 10);

function cameraModel(): Group {
  const model = new Group();
  const body = new Mesh(
    new BoxGeometry(0.48, 0.34, 0.28),
    new MeshLambertMaterial({ color: PURPLE }),
  );
  // Object3D.lookAt turns a model's +Z toward its target: the lens points along +Z.
  const lensGeometry = new CylinderGeometry(0.16, 0.12, 0.24, 24);
  lensGeometry.rotateX(Math.PI / 2);
  const lens = new Mesh(lensGeometry, new MeshLambertMaterial({ color: 0xc4b5fd }));
  lens.position.z = 0.23;
  const finder = new Mesh(
    new BoxGeometry(0.18, 0.09, 0.16),
    new MeshLambertMaterial({ color: 0x7c6cff }),
  );
  finder.position.y = 0.17 + 0.045;
  model.add(body, lens, finder);
  model.scale.setScalar(1.35);
  return model;
}

function frameLoop(): LineLoop {
  const g = new BufferGeometry();
  const e = 0.505;
  g.setAttribute(
    "position",
    new Float32BufferAttribute([-e, -e, 0, e, -e, 0, e, e, 0, -e, e, 0], 3),
  );
  return new LineLoop(g, new LineBasicMaterial({ color: 0x52525b }));
}

function disposeTree(root: Object3D) {
  root.traverse((o) => {
    const { geometry, material } = o as Partial<Mesh>;
    geometry?.dispose();
    const materials: Material[] = Array.isArray(material) ? material : material ? [material] : [];
    for (const m of materials) {
      (m as MeshBasicMaterial).map?.dispose();
      m.dispose();
    }
  });
}

export class StageView {
  readonly renderer: WebGLRenderer;
  private readonly scene = new Scene();
  private readonly overview = new PerspectiveCamera(42, 1, 0.1, 200);
  private readonly viewCamera = new PerspectiveCamera(40, 1, 0.05, 200);
  private readonly frustumCamera = new PerspectiveCamera(40, 1, 0.18, 4.8);
  private readonly frustum: CameraHelper;
  private readonly controls: OrbitControls;
  private readonly plane = new Group();
  private readonly front: Mesh<PlaneGeometry, MeshBasicMaterial>;
  private readonly guides = new Group();
  private readonly grid: GridHelper;
  private readonly ringH: Mesh;
  private readonly ringV: Mesh;
  private readonly model: Group;
  private settings: StageSettings | null = null;
  private width = 0;
  private height = 0;
  private frame = 0;
  private loadCount = 0;
  private texture: Texture | null = null;
  private src = "";
  private lastOverlay = "";
  private disabled = false;
  private dragging = false;
  private gone = false;
  private readonly observer: ResizeObserver | null;

  constructor(
    private readonly host: HTMLElement,
    private readonly callbacks: StageCallbacks,
  ) {
    // Throws when no WebGL context can be had; the caller shows its fallback then.
    this.renderer = new WebGLRenderer({ alpha: true, antialias: true });
    this.renderer.outputColorSpace = SRGBColorSpace;
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    this.renderer.setClearColor(0x000000, 0);
    const canvas = this.renderer.domElement;
    canvas.className = "ma-stage-canvas";

    this.front = new Mesh(
      new PlaneGeometry(1, 1),
      new MeshBasicMaterial({ color: GREY, side: FrontSide, toneMapped: false }),
    );
    const back = new Mesh(
      new PlaneGeometry(1, 1),
      new MeshBasicMaterial({ color: 0x3f3f46, side: BackSide }),
    );
    this.plane.add(this.front, back, frameLoop());
    this.plane.scale.set(PLANE_SIZE, PLANE_SIZE * 0.667, 1);

    this.grid = new GridHelper(2, 16, 0x52525b, 0x52525b);
    const gridMaterial = this.grid.material as LineBasicMaterial;
    gridMaterial.transparent = true;
    gridMaterial.opacity = 0.18;
    this.grid.position.y = -1.6;
    const ring = (tube: number, opacity: number) =>
      new Mesh(
        new TorusGeometry(1, tube, 8, 128),
        new MeshBasicMaterial({ color: 0x71717a, transparent: true, opacity }),
      );
    this.ringH = ring(0.004, 0.5);
    this.ringH.rotation.x = Math.PI / 2;
    this.ringV = ring(0.003, 0.18);
    this.model = cameraModel();
    this.frustum = new CameraHelper(this.frustumCamera);
    const c = new Color(PURPLE);
    this.frustum.setColors(c, c, c, c, c);
    const frustumMaterial = this.frustum.material as LineBasicMaterial;
    frustumMaterial.transparent = true;
    frustumMaterial.opacity = 0.28;
    this.guides.add(this.grid, this.ringH, this.ringV, this.model, this.frustum);

    const sun = new DirectionalLight(0xffffff, 1.4);
    sun.position.set(3, 6, 5);
    this.scene.add(this.plane, this.guides, new HemisphereLight(0xffffff, 0x27272a, 1.6), sun);

    this.overview.position.copy(OVERVIEW_START);
    this.overview.lookAt(0, 0, 0);
    this.controls = new OrbitControls(this.overview, canvas);
    this.controls.enablePan = false;
    this.controls.enableDamping = false;
    this.controls.minDistance = 5;
    this.controls.maxDistance = 40;
    this.controls.minPolarAngle = 0.15;
    this.controls.maxPolarAngle = Math.PI - 0.15;
    this.controls.addEventListener("change", this.requestFrame);

    // Into the page only once the whole stage is made.
    canvas.addEventListener("webglcontextlost", this.onContextLost);
    host.prepend(canvas);
    this.observer = typeof ResizeObserver === "function" ? new ResizeObserver(this.resize) : null;
    this.observer?.observe(host);
    window.addEventListener("resize", this.resize);
    this.resize();
  }

  /** Asks for one drawing; several asks before the next animation frame make one. */
  readonly requestFrame = () => {
    if (this.frame || this.gone) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  };

  private readonly resize = () => {
    const w = this.host.clientWidth;
    const h = this.host.clientHeight;
    if (w === this.width && h === this.height) return;
    this.width = w;
    this.height = h;
    if (w > 0 && h > 0) {
      this.renderer.setSize(w, h, false);
      this.overview.aspect = w / h;
      this.overview.updateProjectionMatrix();
      this.placeCamera();
    }
    this.requestFrame();
  };

  private readonly onContextLost = (e: Event) => {
    e.preventDefault();
    this.gone = true;
    this.renderer.domElement.style.display = "none";
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.callbacks.onLost();
  };

  setSettings(next: StageSettings): void {
    if (sameSettings(this.settings, next)) return;
    const before = this.settings;
    this.settings = { ...next };
    if (before && before.distance !== next.distance) {
      // The overview widens with the shot.
      this.overview.position.multiplyScalar(
        overviewScale(next.distance) / overviewScale(before.distance),
      );
      this.controls.update();
    } else if (!before) {
      this.overview.position
        .copy(OVERVIEW_START)
        .multiplyScalar(overviewScale(next.distance) / 4.8);
      this.controls.update();
    }
    this.placeCamera();
    this.syncControls();
    this.requestFrame();
  }

  setDisabled(disabled: boolean): void {
    this.disabled = disabled;
    this.syncControls();
  }

  setDragging(dragging: boolean): void {
    this.dragging = dragging;
    this.syncControls();
  }

  private syncControls() {
    this.controls.enabled =
      this.settings?.viewMode !== "camera" && !this.disabled && !this.dragging;
  }

  setSource(src: string): void {
    if (src === this.src) return;
    this.src = src;
    const load = ++this.loadCount;
    this.dropTexture();
    this.callbacks.onStatus(src ? "loading" : "none");
    this.requestFrame();
    if (!src) return;
    new TextureLoader().load(
      src,
      (texture) => {
        if (load !== this.loadCount || this.gone) {
          texture.dispose();
          return;
        }
        texture.colorSpace = SRGBColorSpace;
        this.texture = texture;
        const image = texture.image as { width?: number; height?: number } | undefined;
        const r = image?.width && image?.height ? image.width / image.height : 16 / 9;
        this.plane.scale.set(
          r >= 1 ? PLANE_SIZE : PLANE_SIZE * r,
          r >= 1 ? PLANE_SIZE / r : PLANE_SIZE,
          1,
        );
        this.front.material.map = texture;
        this.front.material.color.set(0xffffff);
        this.front.material.needsUpdate = true;
        this.callbacks.onStatus("ready");
        this.requestFrame();
      },
      undefined,
      () => {
        if (load !== this.loadCount || this.gone) return;
        this.callbacks.onStatus("failed");
      },
    );
  }

  private dropTexture() {
    if (!this.texture) return;
    this.texture.dispose();
    this.texture = null;
    this.front.material.map = null;
    this.front.material.color.set(GREY);
    this.front.material.needsUpdate = true;
    this.plane.scale.set(PLANE_SIZE, PLANE_SIZE * 0.667, 1);
  }

  private placeCamera() {
    const s = this.settings;
    if (!s) return;
    const d = clamp(s.distance, 2, 10);
    const p = angleToCameraPosition(s);
    const aspect = this.width > 0 && this.height > 0 ? this.width / this.height : 1;
    for (const cam of [this.viewCamera, this.frustumCamera]) {
      cam.fov = 40;
      cam.aspect = aspect;
      cam.position.set(p.x, p.y, p.z);
      cam.lookAt(0, 0, 0);
      cam.setFocalLength(LENS_FOCAL_LENGTHS[s.lens]);
    }
    this.frustumCamera.far = d;
    this.frustumCamera.updateProjectionMatrix();
    this.frustumCamera.updateMatrixWorld();
    this.frustum.update();
    this.model.position.set(p.x, p.y, p.z);
    this.model.lookAt(0, 0, 0);
    this.grid.scale.set(d + 0.6, 1, d + 0.6);
    this.ringH.scale.setScalar(d);
    this.ringV.scale.setScalar(d);
    this.ringV.rotation.set(0, (s.azimuth * Math.PI) / 180 - Math.PI / 2, 0);
  }

  private draw() {
    const s = this.settings;
    if (this.gone || !s || this.width <= 0 || this.height <= 0) return;
    const orbit = s.viewMode !== "camera";
    this.guides.visible = orbit;
    const camera = orbit ? this.overview : this.viewCamera;
    this.renderer.render(this.scene, camera);
    stageHooks.onFrame?.(this.renderer);
    this.reportOverlay(orbit, s);
  }

  private project(at: [number, number, number] | Vector3): ScreenPoint {
    const v = Array.isArray(at) ? new Vector3(...at) : at.clone();
    v.project(this.overview);
    if (v.z < -1 || v.z > 1) return null;
    return { left: ((v.x + 1) / 2) * 100, top: ((1 - v.y) / 2) * 100 };
  }

  private reportOverlay(orbit: boolean, s: StageSettings) {
    const d = clamp(s.distance, 2, 10);
    const overlay: StageOverlay = orbit
      ? {
          labels: STAGE_LABELS.map((l) => this.project(l.at(d))),
          handle: this.project(this.model.position),
        }
      : { labels: [], handle: null };
    // Stored only when the positions move, so that a frame does not re-render the dialog.
    const key = JSON.stringify(overlay, (_k, v) =>
      typeof v === "number" ? Number(v.toFixed(2)) : v,
    );
    if (key === this.lastOverlay) return;
    this.lastOverlay = key;
    this.callbacks.onOverlay(overlay);
  }

  dispose(): void {
    this.gone = true;
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.loadCount++;
    this.observer?.disconnect();
    window.removeEventListener("resize", this.resize);
    this.controls.removeEventListener("change", this.requestFrame);
    this.controls.dispose();
    this.dropTexture();
    disposeTree(this.scene);
    const canvas = this.renderer.domElement;
    canvas.removeEventListener("webglcontextlost", this.onContextLost);
    this.renderer.dispose();
    // Browsers keep few WebGL contexts: this one is given back now, not at collection.
    this.renderer.forceContextLoss();
    canvas.remove();
  }
}
