// The measuring harness of `?benchmark=`: it builds the mode's nominal stage itself (never a
// saved scene), then records frame intervals for 6 s after a 2 s warm-up and publishes a
// report for outside tools.
import type { WebGLRenderer } from "three";
import { APP_VERSION } from "../../frame/buildInfo";
import { defaultKeyframe } from "../model/ops/cameraPaths";
import { createDefaultProject } from "../model/project";
import type { CameraKeyframe, DirectorProject, SceneObject } from "../model/records";
import { useDirectorStore } from "../store";
import { suspendScenePersistence } from "../scenePersistence";
import {
  benchmarkScenario,
  benchmarkStatistics,
  browserName,
  type BenchmarkMode,
  type BenchmarkStatistics,
} from "./performance";
import { LIFE_MODELS, LIFE_MODEL_PREFIX } from "./props";

const BENCHMARK_EVENT = "director:performance-benchmark-complete";
const BENCHMARK_WARMUP_MS = 2000;
const BENCHMARK_SAMPLING_MS = 6000;
type BenchmarkStatus = "warming-up" | "sampling" | "complete";

interface BenchmarkReport extends BenchmarkStatistics {
  status: "complete";
  mode: BenchmarkMode;
  performanceProfile: string;
  appVersion: string;
  canvasCount: number;
  devicePixelRatio: number;
  system: {
    browser: string;
    hardwareConcurrency: number | null;
    platform: string;
    webglRenderer: string;
  };
  renderer: { calls: number; geometries: number; textures: number; triangles: number };
  scene: { characters: number; props: number; monitorEnabled: boolean; panoramaEnabled: boolean };
  viewport: { cssHeight: number; cssWidth: number; pixelHeight: number; pixelWidth: number };
}

type Globals = {
  __DIRECTOR_BENCHMARK_STATUS__?: BenchmarkStatus;
  __DIRECTOR_BENCHMARK_REPORT__?: BenchmarkReport;
};

const PRIMITIVES = ["box", "sphere", "cylinder", "torus", "cone", "pyramid"];

/** A 2:1 picture made here, so the heavy mode needs no file. */
function generatedPanorama(): string {
  try {
    const canvas = document.createElement("canvas");
    canvas.width = 512;
    canvas.height = 256;
    const ctx = canvas.getContext("2d");
    if (!ctx) return "";
    const sky = ctx.createLinearGradient(0, 0, 0, 256);
    sky.addColorStop(0, "#4b79a8");
    sky.addColorStop(0.5, "#c9dbe8");
    sky.addColorStop(1, "#6a7a5a");
    ctx.fillStyle = sky;
    ctx.fillRect(0, 0, 512, 256);
    return canvas.toDataURL("image/png");
  } catch {
    return "";
  }
}

/**
 * The nominal stage of a mode: mannequins in a grid, primitives and life models, a camera move.
 * @public The viewport benchmark's pages outside the page's tree build their stage with it.
 */
export function benchmarkProject(mode: BenchmarkMode): DirectorProject {
  const scenario = benchmarkScenario(mode)!;
  const project = createDefaultProject();
  const template = project.objects[0];
  const columns = Math.ceil(Math.sqrt(scenario.characters));
  const characters: SceneObject[] = Array.from({ length: scenario.characters }, (_, i) => ({
    ...template,
    id: `bench_char_${i + 1}`,
    name: `角色${String(i + 1).padStart(2, "0")}`,
    transform: {
      position: [((i % columns) - (columns - 1) / 2) * 1.4, 0, -Math.floor(i / columns) * 1.4],
      rotation: [0, 0, 0],
      scale: [1, 1, 1],
    },
  }));
  const props: SceneObject[] = [];
  for (let i = 0; i < scenario.props; i += 1) {
    const life = i % 2 === 1 ? LIFE_MODELS[(i >> 1) % LIFE_MODELS.length] : null;
    const angle = (i / Math.max(1, scenario.props)) * Math.PI * 2;
    const radius = 6 + (i % 3) * 2.5;
    const base: SceneObject = {
      id: `bench_prop_${i + 1}`,
      name: `道具${i + 1}`,
      kind: "prop",
      visible: true,
      locked: false,
      transform: {
        position: [Math.cos(angle) * radius, 0, Math.sin(angle) * radius],
        rotation: [0, -angle, 0],
        scale: [1, 1, 1],
      },
      color: "#d7e7ff",
    };
    if (life) {
      const assetId = `bench_life_${life.fileName}`;
      if (!project.assets.some((a) => a.id === assetId))
        project.assets.push({
          id: assetId,
          kind: "prop",
          sourceType: "model",
          fileName: life.fileName,
          name: life.label,
          url: `${LIFE_MODEL_PREFIX}${life.fileName}`,
          assetSource: "library",
        });
      props.push({ ...base, color: "#ffffff", assetRefId: assetId });
    } else props.push({ ...base, geometryType: PRIMITIVES[(i >> 1) % PRIMITIVES.length] });
  }
  project.objects = [...characters, ...props, ...project.objects.slice(1)];
  if (scenario.monitorEnabled) {
    const camera = project.cameras[0];
    const key = (id: string, time: number, x: number): CameraKeyframe =>
      defaultKeyframe(id, time, camera, { position: [x, 1.6, 6], target: [0, 1, 0], fov: 50 });
    camera.motionPath = {
      ...camera.motionPath,
      loop: true,
      keyframes: [key("bench_key_1", 0, -3), key("bench_key_2", 1, 3)],
    };
  }
  if (scenario.panoramaEnabled) {
    const url = generatedPanorama();
    if (url) {
      project.assets.push({
        id: "bench_panorama",
        kind: "panorama",
        sourceType: "image",
        fileName: "benchmark-panorama.png",
        name: "benchmark-panorama",
        url,
        assetSource: "local",
        projectionMode: "equirectangular",
      });
      project.panoramaAssetId = "bench_panorama";
    }
  }
  return project;
}

/** Puts the mode's stage on screen with the scene's persistence suspended for the page's life. */
export async function applyBenchmarkScene(mode: BenchmarkMode): Promise<void> {
  await suspendScenePersistence();
  const store = useDirectorStore.getState();
  store.replaceProject(benchmarkProject(mode));
  if (benchmarkScenario(mode)!.monitorEnabled)
    useDirectorStore.getState().setMotionStudioOpen(true);
}

function webglRendererName(renderer: WebGLRenderer): string {
  try {
    const gl = renderer.getContext();
    const ext = gl.getExtension("WEBGL_debug_renderer_info");
    const name = ext ? gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    return typeof name === "string" && name ? name : "unknown";
  } catch {
    return "unknown";
  }
}

function publish(canvas: HTMLCanvasElement, status: BenchmarkStatus, report?: BenchmarkReport) {
  const g = globalThis as Globals;
  g.__DIRECTOR_BENCHMARK_STATUS__ = status;
  canvas.dataset.benchmarkStatus = status;
  if (report) {
    g.__DIRECTOR_BENCHMARK_REPORT__ = report;
    canvas.dataset.benchmarkReport = JSON.stringify(report);
  } else {
    delete g.__DIRECTOR_BENCHMARK_REPORT__;
    delete canvas.dataset.benchmarkReport;
  }
}

/** Starts a run on the main canvas; the returned stop cancels it. */
export function startBenchmark(
  renderer: WebGLRenderer,
  mode: BenchmarkMode,
  profileId: string,
): () => void {
  const canvas = renderer.domElement;
  const scenario = benchmarkScenario(mode)!;
  publish(canvas, "warming-up");
  const intervals: number[] = [];
  const max = { calls: 0, geometries: 0, textures: 0, triangles: 0 };
  let first: number | null = null;
  let previous: number | null = null;
  let frame = 0;
  let stopped = false;
  const step = (now: number) => {
    if (stopped) return;
    first ??= now;
    const elapsed = now - first;
    if (elapsed >= BENCHMARK_WARMUP_MS) {
      if (canvas.dataset.benchmarkStatus !== "sampling") publish(canvas, "sampling");
      if (previous !== null) intervals.push(Math.max(0, now - previous));
      previous = now;
      const info = renderer.info;
      max.calls = Math.max(max.calls, info.render.calls);
      max.triangles = Math.max(max.triangles, info.render.triangles);
      max.geometries = Math.max(max.geometries, info.memory.geometries);
      max.textures = Math.max(max.textures, info.memory.textures);
    }
    if (elapsed >= BENCHMARK_WARMUP_MS + BENCHMARK_SAMPLING_MS) {
      const nav = globalThis.navigator;
      const report: BenchmarkReport = {
        status: "complete",
        mode,
        performanceProfile: profileId,
        appVersion: APP_VERSION,
        ...benchmarkStatistics(intervals),
        canvasCount: document.querySelectorAll("canvas").length,
        devicePixelRatio: globalThis.devicePixelRatio || 1,
        system: {
          browser: browserName(nav?.userAgent ?? ""),
          hardwareConcurrency:
            typeof nav?.hardwareConcurrency === "number" ? nav.hardwareConcurrency : null,
          platform: nav?.platform || "unknown",
          webglRenderer: webglRendererName(renderer),
        },
        renderer: max,
        scene: {
          characters: scenario.characters,
          props: scenario.props,
          monitorEnabled: scenario.monitorEnabled,
          panoramaEnabled: scenario.panoramaEnabled,
        },
        viewport: {
          cssWidth: canvas.clientWidth,
          cssHeight: canvas.clientHeight,
          pixelWidth: canvas.width,
          pixelHeight: canvas.height,
        },
      };
      publish(canvas, "complete", report);
      window.dispatchEvent(new CustomEvent(BENCHMARK_EVENT, { detail: report }));
      return;
    }
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
  return () => {
    stopped = true;
    cancelAnimationFrame(frame);
  };
}
