// The view's runtime: made once on the host element (after a benchmark's own stage, when one is
// asked for), handed to the desk's services while it lives, and kept on the performance setting.
import { useEffect, type RefObject } from "react";
import { useDirectorStore } from "../store";
import { registerViewportHandle, unregisterViewportHandle } from "../viewportServices";
import { applyBenchmarkScene } from "./benchmark";
import {
  resolvePerformanceProfile,
  type BenchmarkMode,
  type DeviceFacts,
  type PerformanceProfileRecord,
  type ProfileId,
} from "./performance";
import { DirectorRuntime, type RuntimeHooks } from "./runtime";

interface RuntimeSetup {
  /** The runtime's hooks; a new canvas is told with the host it is drawn in. */
  hooks: Omit<RuntimeHooks, "onCanvas"> & { onCanvas: (host: HTMLElement) => void };
  creation: PerformanceProfileRecord;
  startProfile: ProfileId;
  benchmark: BenchmarkMode | null;
  /** The stored performance setting, followed while the runtime lives. */
  stored: string;
  facts: DeviceFacts;
  /** The runtime could not be made (no WebGL). */
  onFailed: () => void;
}

export function useDirectorRuntime(
  host: RefObject<HTMLDivElement | null>,
  runtime: RefObject<DirectorRuntime | null>,
  { hooks, creation, startProfile, benchmark, stored, facts, onFailed }: RuntimeSetup,
) {
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    let made: DirectorRuntime | null = null;
    let cancelled = false;
    const start = () => {
      if (cancelled) return;
      try {
        made = new DirectorRuntime(
          el,
          { ...hooks, onCanvas: () => hooks.onCanvas(el) },
          {
            creation,
            initialProfile: startProfile,
            governed: useDirectorStore.getState().performanceProfile === "auto" && !benchmark,
            benchmark,
          },
        );
      } catch {
        onFailed();
        return;
      }
      runtime.current = made;
      registerViewportHandle(made.handle());
    };
    // a benchmark builds its own stage first, with the scene's writes suspended
    if (benchmark) void applyBenchmarkScene(benchmark).then(start, start);
    else start();
    return () => {
      cancelled = true;
      unregisterViewportHandle();
      made?.dispose();
      runtime.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the canvas is made once; profile changes only move its pixel ratio
  }, []);

  useEffect(() => {
    const r = runtime.current;
    if (!r) return;
    r.setGoverned(stored === "auto" && !benchmark);
    r.applyProfile(resolvePerformanceProfile(stored, facts));
  }, [stored, benchmark, facts, runtime]);
}
