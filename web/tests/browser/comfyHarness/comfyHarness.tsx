// A test page for the ComfyUI engine: runs a cloud workflow on the stored instance pool with a
// reference held as a blob URL, the way node execution hands project files over, and shows
// the result files as pictures.
import { applyBundle, DEFAULT_BUNDLE } from "../../../ai/catalogue/configLoader";
import { writePool, type PoolInstance } from "../../../ai/catalogue/instancePool";
import { runCloudWorkflow } from "../../../ai/adapters/workflowAdapters";
import { POOL_TIMING, resetRoundRobinForTests, type RunInfo } from "../../../ai/comfy/poolRunner";
import type { ModelDef } from "../../../ai/catalogue/types";

interface HarnessRun {
  model: ModelDef;
  pool: PoolInstance[];
  prompt: string;
  /** Bytes of the reference picture, handed to the run as a blob: URL. */
  reference: number[];
  referenceType: string;
}

interface HarnessResult {
  urls?: string[];
  error?: string;
  reference: string;
  phases: string[];
  submitted: Array<{ promptId: string; baseUrl: string }>;
  dropped: Array<{ promptId: string; baseUrl: string }>;
  loaded: Array<{ src: string; width: number }>;
}

declare global {
  interface Window {
    __runCloud: (run: HarnessRun) => Promise<HarnessResult>;
  }
}

POOL_TIMING.pollIntervalMs = 50;
// a page starts its machine turn at random; the cases here begin on the first machine
resetRoundRobinForTests();

window.__runCloud = async (run) => {
  applyBundle({ ...DEFAULT_BUNDLE, registry: { ...DEFAULT_BUNDLE.registry, models: [run.model] } });
  writePool(run.pool);
  const reference = URL.createObjectURL(
    new Blob([new Uint8Array(run.reference)], { type: run.referenceType }),
  );
  const phases: string[] = [];
  const submitted: HarnessResult["submitted"] = [];
  const dropped: HarnessResult["dropped"] = [];
  const result: HarnessResult = { reference, phases, submitted, dropped, loaded: [] };
  try {
    result.urls = (await runCloudWorkflow({
      model: run.model.id,
      prompt: run.prompt,
      params: { model: run.model.id, seed: 7 },
      refImage: reference,
      onInfo: (i: RunInfo) => phases.push(`${i.instanceName}:${i.phase}`),
      onWorkflowSubmitted: (s) => submitted.push({ promptId: s.promptId, baseUrl: s.baseUrl }),
      onWorkflowDropped: (d) => dropped.push(d),
    })) as string[];
  } catch (error) {
    result.error = error instanceof Error ? error.message : String(error);
  } finally {
    URL.revokeObjectURL(reference);
  }
  const root = document.getElementById("root")!;
  for (const src of result.urls ?? []) {
    const img = document.createElement("img");
    img.className = "result";
    img.src = src;
    root.appendChild(img);
    await img.decode().catch(() => undefined);
    result.loaded.push({ src, width: img.naturalWidth });
  }
  return result;
};

document.getElementById("root")!.setAttribute("data-ready", "1");
