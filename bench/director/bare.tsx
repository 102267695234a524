// The floor of this GL: plain three.js drawing as many meshes and triangles as the director's
// stage drew, with the same lights, measured as the benchmark measures (2 s warm-up, 6 s).
import {
  AmbientLight,
  BufferGeometry,
  DirectionalLight,
  Float32BufferAttribute,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  Scene,
  WebGLRenderer,
} from "../../web/node_modules/three/build/three.module.js";
import { benchmarkStatistics } from "../../web/director/viewport/performance";

const q = new URLSearchParams(location.search);
const meshes = Math.max(1, Number(q.get("meshes")) || 100);
const triangles = Math.max(meshes, Number(q.get("triangles")) || 10000);
const antialias = q.get("antialias") === "1";
const dpr = Number(q.get("dpr")) || 1;
const perMesh = Math.max(1, Math.floor(triangles / meshes));

const renderer = new WebGLRenderer({ antialias });
renderer.setPixelRatio(dpr);
renderer.setSize(innerWidth, innerHeight);
document.getElementById("root")!.appendChild(renderer.domElement);
const scene = new Scene();
scene.add(new AmbientLight(0xffffff, 1.15));
const sun = new DirectionalLight(0xffffff, 1.2);
sun.position.set(8, 10, 6);
scene.add(sun);
const camera = new PerspectiveCamera(50, innerWidth / innerHeight, 0.05, 2000);
camera.position.set(0, 1.55, 12);
camera.lookAt(0, 1, 0);
// one small fan of triangles per mesh, spread over a grid in front of the camera
const side = Math.ceil(Math.sqrt(meshes));
for (let i = 0; i < meshes; i++) {
  const points: number[] = [];
  for (let t = 0; t < perMesh; t++) {
    const a = (t / perMesh) * Math.PI * 2;
    const b = ((t + 1) / perMesh) * Math.PI * 2;
    points.push(0, 0, 0, Math.cos(a) * 0.3, Math.sin(a) * 0.3, 0, Math.cos(b) * 0.3, Math.sin(b) * 0.3, 0);
  }
  const g = new BufferGeometry();
  g.setAttribute("position", new Float32BufferAttribute(points, 3));
  g.computeVertexNormals();
  const m = new Mesh(g, new MeshStandardMaterial({ color: 0x60a5fa }));
  // every mesh is drawn, as the stage draws its calls, wherever the grid puts it
  m.frustumCulled = false;
  m.position.set(((i % side) - side / 2) * (8 / side), 0.4 + Math.floor(i / side) * (5 / side), 0);
  scene.add(m);
}
const intervals: number[] = [];
let first: number | null = null;
let previous: number | null = null;
const result: { report: unknown } = { report: null };
const frame = (now: number) => {
  renderer.render(scene, camera);
  first ??= now;
  const elapsed = now - first;
  if (elapsed >= 2000) {
    if (previous !== null) intervals.push(now - previous);
    previous = now;
  }
  if (elapsed >= 8000) {
    result.report = { ...benchmarkStatistics(intervals), calls: renderer.info.render.calls, triangles: renderer.info.render.triangles };
    return;
  }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
(window as unknown as { __bench: unknown }).__bench = { ready: true, result };
