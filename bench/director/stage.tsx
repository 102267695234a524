// The director's viewport alone, full page. "?benchmark=<mode>" runs its own benchmark;
// "?auto=<mode>" puts that mode's stage up under the automatic profile and records the
// governor's switches for as long as the page runs.
import { createRoot } from "react-dom/client";
import { useDirectorStore } from "../../web/director/store";
import { benchmarkProject } from "../../web/director/viewport/benchmark";
import { DirectorViewport } from "../../web/director/viewport/DirectorViewport";
import type { BenchmarkMode } from "../../web/director/viewport/performance";

const auto = new URLSearchParams(location.search).get("auto") as BenchmarkMode | null;
const switches: { at: number; profile: string }[] = [];
if (auto) {
  useDirectorStore.getState().replaceProject(benchmarkProject(auto));
  useDirectorStore.getState().setPerformanceProfile("auto");
}
(window as unknown as { __bench: unknown }).__bench = {
  ready: true,
  switches,
  profile: () => document.querySelector<HTMLElement>(".canvas-frame")?.dataset.performanceProfile ?? null,
};
createRoot(document.getElementById("root")!).render(<DirectorViewport />);
// the frame's attribute follows the active profile: every change after the first is a switch
const watch = new MutationObserver(() => {
  const profile = document.querySelector<HTMLElement>(".canvas-frame")?.dataset.performanceProfile;
  if (profile && switches.at(-1)?.profile !== profile) switches.push({ at: performance.now(), profile });
});
watch.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-performance-profile"] });
