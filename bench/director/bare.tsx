// The floor of this GL: plain three.js drawing what the director's stage drew, with the same
// lights, camera and canvas settings, measured as the benchmark measures (2 s warm-up, 6 s).
// Its main canvas draws the stage's own figures (the mode's characters where the stage puts
// them, each at the detail the stage's figures pick for this canvas), the stage's own ground,
// grid and background (they cover the picture: what they cost is in the pixels, not the
// triangles) and,
// for the rest of what the stage's main canvas drew (props, aids), as many more calls and
// triangles as small fans; a second canvas, when the stage had more than one, draws the calls and triangles the
// stage's other canvases drew per frame. Every draw call of the page is counted as on the stage.
import { drawCounter } from "./drawCounter";
import {
  AmbientLight,
  BufferGeometry,
  DirectionalLight,
  Float32BufferAttribute,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  PlaneGeometry,
  Scene,
  Vector3,
  WebGLRenderer,
} from "../../web/node_modules/three/build/three.module.js";
import { benchmarkProject } from "../../web/director/viewport/benchmark";
import { benchmarkStatistics, type BenchmarkMode } from "../../web/director/viewport/performance";
import { buildProceduralFigure, DETAIL_PIXELS } from "../../web/director/viewport/proceduralFigure";
import { DEFAULT_DIRECTOR_VIEW } from "../../web/director/viewport/runtime";
import { StageBackground } from "../../web/director/viewport/background";
import { FadingGrid } from "../../web/director/viewport/grid";
import { groundMaterial, groundTexture } from "../../web/director/viewport/ground";

const q = new URLSearchParams(location.search);
const num = (k: string, d: number) => (Number.isFinite(Number(q.get(k))) && q.get(k) !== null ? Number(q.get(k)) : d);
const mode = (q.get("mode") ?? "light") as BenchmarkMode;
const antialias = q.get("antialias") === "1";
const dpr = num("dpr", 1);
const mainCalls = Math.round(num("calls", 0));
const mainTriangles = Math.round(num("triangles", 0));
const otherCalls = Math.round(num("otherCalls", 0));
const otherTriangles = Math.round(num("otherTriangles", 0));
const otherWidth = Math.max(1, num("otherWidth", 320));
const otherHeight = Math.max(1, num("otherHeight", 180));
// "?without=ground,grid,background,figures" leaves parts out, to see what each costs
const without = new Set((q.get("without") ?? "").split(","));

const lit = (scene: Scene) => {
  scene.add(new AmbientLight(0xffffff, 1.15));
  const sun = new DirectionalLight(0xffffff, 1.2);
  sun.position.set(8, 10, 6);
  scene.add(sun);
};

/** `calls` small fans sharing `triangles` between them, spread in front of the camera. */
function addFans(scene: Scene, calls: number, triangles: number) {
  const side = Math.ceil(Math.sqrt(Math.max(1, calls)));
  const material = new MeshStandardMaterial({ color: 0x60a5fa });
  for (let i = 0; i < calls; i++) {
    const perMesh = Math.max(1, Math.floor(triangles / calls) + (i < triangles % calls ? 1 : 0));
    const points: number[] = [];
    for (let t = 0; t < perMesh; t++) {
      const a = (t / perMesh) * Math.PI * 2;
      const b = ((t + 1) / perMesh) * Math.PI * 2;
      points.push(0, 0, 0, Math.cos(a) * 0.3, Math.sin(a) * 0.3, 0, Math.cos(b) * 0.3, Math.sin(b) * 0.3, 0);
    }
    const g = new BufferGeometry();
    g.setAttribute("position", new Float32BufferAttribute(points, 3));
    g.computeVertexNormals();
    const m = new Mesh(g, material);
    m.frustumCulled = false;
    m.position.set(((i % side) - side / 2) * (8 / side), 0.4 + Math.floor(i / side) * (5 / side), -3);
    scene.add(m);
  }
}

const renderer = new WebGLRenderer({ antialias });
renderer.setPixelRatio(dpr);
renderer.setSize(innerWidth, innerHeight);
renderer.domElement.className = "bare-main";
document.getElementById("root")!.appendChild(renderer.domElement);
const scene = new Scene();
lit(scene);
const view = DEFAULT_DIRECTOR_VIEW;
const camera = new PerspectiveCamera(view.fov, innerWidth / innerHeight, 0.05, 2000);
camera.position.set(...view.position);
camera.lookAt(new Vector3(...view.target));
camera.userData[DETAIL_PIXELS] = renderer.domElement.height;
const project = benchmarkProject(mode);
const settings = project.scene;
if (!without.has("background"))
  new StageBackground(scene).sync(
    {
      backgroundColor: settings.backgroundColor,
      backgroundBrightness: settings.backgroundBrightness,
      panoramaAsset: project.assets.find((a) => a.id === project.panoramaAssetId) ?? null,
      panoramaRadius: settings.panoramaRadius,
      panoramaYaw: settings.panoramaYaw,
    },
    renderer,
  );
if (settings.showGround && !without.has("ground")) {
  // as the stage lays its ground
  const preset = groundMaterial(settings.groundMaterialPreset);
  const material = new MeshStandardMaterial({
    roughness: preset.roughness,
    metalness: preset.metalness,
    map: groundTexture(preset.id, 200, settings.groundTextureScale),
    transparent: true,
    opacity: settings.groundOpacity,
    polygonOffset: true,
    polygonOffsetFactor: 1,
    polygonOffsetUnits: 1,
  });
  const ground = new Mesh(new PlaneGeometry(200, 200), material);
  ground.rotation.x = -Math.PI / 2;
  ground.position.y = settings.groundHeight;
  scene.add(ground);
}
if (settings.showGrid && !without.has("grid")) {
  const grid = new FadingGrid();
  grid.position.y = settings.groundHeight + 0.002;
  grid.follow(camera);
  scene.add(grid);
}
for (const o of project.objects) {
  if (o.kind !== "character" || without.has("figures")) continue;
  const figure = buildProceduralFigure(o.bodyType, o.color);
  figure.root.position.set(...o.transform.position);
  scene.add(figure.root);
}
// what the figures draw here, to make up the rest of the stage's main canvas with fans
drawCounter.reset();
renderer.render(scene, camera);
const own = drawCounter.read().find((c) => c.canvas === "bare-main") ?? { calls: 0, triangles: 0 };
addFans(scene, Math.max(0, mainCalls - own.calls), Math.max(0, mainTriangles - own.triangles));

let other: { renderer: WebGLRenderer; scene: Scene; camera: PerspectiveCamera } | null = null;
if (otherCalls > 0) {
  const r = new WebGLRenderer({ antialias });
  r.setPixelRatio(1);
  r.setSize(otherWidth, otherHeight);
  r.domElement.className = "bare-other";
  Object.assign(r.domElement.style, { position: "fixed", left: "20px", top: "20px" });
  document.body.appendChild(r.domElement);
  const s = new Scene();
  lit(s);
  addFans(s, otherCalls, otherTriangles);
  const c = new PerspectiveCamera(50, otherWidth / otherHeight, 0.05, 2000);
  c.position.set(0, 1.55, 12);
  c.lookAt(0, 1, 0);
  other = { renderer: r, scene: s, camera: c };
}

const intervals: number[] = [];
let first: number | null = null;
let previous: number | null = null;
let frames = 0;
const result: { report: unknown } = { report: null };
const frame = (now: number) => {
  first ??= now;
  const elapsed = now - first;
  if (elapsed >= 2000 && previous === null) drawCounter.reset();
  renderer.render(scene, camera);
  other?.renderer.render(other.scene, other.camera);
  if (elapsed >= 2000) {
    if (previous !== null) intervals.push(now - previous);
    previous = now;
    frames += 1;
  }
  if (elapsed >= 8000) {
    const canvases = drawCounter.read().map((c) => ({ ...c, calls: c.calls / frames, triangles: c.triangles / frames }));
    result.report = {
      ...benchmarkStatistics(intervals),
      calls: canvases.reduce((s, c) => s + c.calls, 0),
      triangles: canvases.reduce((s, c) => s + c.triangles, 0),
      canvases,
    };
    return;
  }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
(window as unknown as { __bench: unknown }).__bench = { ready: true, result };
