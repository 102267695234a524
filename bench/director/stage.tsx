// The director's viewport alone, full page. "?benchmark=<mode>" runs its own benchmark;
// "?auto=<mode>" puts that mode's stage up under the automatic profile and records the
// governor's switches for as long as the page runs. During the benchmark's sampling every draw
// call of the page is counted, in each of its canvases, and at its end the triangles each
// figure of the main view was last drawn with.
import { drawCounter } from "./drawCounter";
import { createRoot } from "react-dom/client";
import type { Mesh, Object3D } from "../../web/node_modules/three/build/three.module.js";
import { useDirectorStore } from "../../web/director/store";
import { viewportHandle } from "../../web/director/viewportServices";
import { benchmarkProject } from "../../web/director/viewport/benchmark";
import { DirectorViewport } from "../../web/director/viewport/DirectorViewport";
import type { BenchmarkMode } from "../../web/director/viewport/performance";

const auto = new URLSearchParams(location.search).get("auto") as BenchmarkMode | null;
const switches: { at: number; profile: string }[] = [];
if (auto) {
  useDirectorStore.getState().replaceProject(benchmarkProject(auto));
  useDirectorStore.getState().setPerformanceProfile("auto");
}

type Status = { __DIRECTOR_BENCHMARK_STATUS__?: string };
/** What the benchmark drew: per frame, each canvas's calls and triangles; per figure, triangles. */
const draws: { result: unknown } = { result: null };
let frames = 0;
let counting = false;
const watchDraws = () => {
  const status = (window as Status).__DIRECTOR_BENCHMARK_STATUS__;
  if (status === "sampling" && !counting) {
    counting = true;
    frames = 0;
    drawCounter.reset();
  } else if (counting) frames += 1;
  if (status === "complete" && counting) {
    const n = Math.max(1, frames);
    const figures: number[] = [];
    viewportHandle()?.scene.traverse((node: Object3D) => {
      if (node.name !== "procedural-detail") return;
      let triangles = 0;
      node.traverse((m) => {
        const g = (m as Mesh).isMesh ? (m as Mesh).geometry : null;
        if (g) triangles += (g.index?.count ?? g.getAttribute("position").count) / 3;
      });
      figures.push(triangles);
    });
    draws.result = {
      frames: n,
      canvases: drawCounter.read().map((c) => ({ ...c, calls: c.calls / n, triangles: c.triangles / n })),
      figureTriangles: figures,
    };
    return;
  }
  requestAnimationFrame(watchDraws);
};
requestAnimationFrame(watchDraws);

(window as unknown as { __bench: unknown }).__bench = {
  ready: true,
  switches,
  draws,
  profile: () => document.querySelector<HTMLElement>(".canvas-frame")?.dataset.performanceProfile ?? null,
  /** Whether the main canvas draws with multisampling (the profile's antialias). */
  antialias: () =>
    !!document
      .querySelector<HTMLCanvasElement>(".director-canvas-element")
      ?.getContext("webgl2")
      ?.getContextAttributes()?.antialias,
};
createRoot(document.getElementById("root")!).render(<DirectorViewport />);
// the frame's attribute follows the active profile: every change after the first is a switch
const watch = new MutationObserver(() => {
  const profile = document.querySelector<HTMLElement>(".canvas-frame")?.dataset.performanceProfile;
  if (profile && switches.at(-1)?.profile !== profile) switches.push({ at: performance.now(), profile });
});
watch.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-performance-profile"] });
