// A test page for the hosted providers: runs one image model with a reference held as a blob
// URL, the way node execution hands project files over, against the catalogue it is given.
import { applyBundle, DEFAULT_BUNDLE } from "../../../ai/catalogue/configLoader";
import { writeProviderRecord } from "../../../ai/catalogue/providerKeys";
import type { ModelDef, ProviderDef } from "../../../ai/catalogue/types";
import { generateImage } from "../../../ai/adapters/imageGenerate";
import { ADAPTER_TIMING } from "../../../ai/adapters/shared";
import { abortableSleep } from "../../../ai/comfy/poll";

interface HarnessRun {
  model: ModelDef;
  providers: ProviderDef[];
  keys: Record<string, string>;
  prompt: string;
  reference: number[];
  referenceType: string;
}

interface HarnessResult {
  urls?: string[];
  error?: string;
  submitted: unknown[];
  phases: unknown[];
}

declare global {
  interface Window {
    __runImage: (run: HarnessRun) => Promise<HarnessResult>;
  }
}

// polls answer at once here; their intervals are the unit tests' business
ADAPTER_TIMING.sleep = (_ms, signal) => abortableSleep(20, signal);

window.__runImage = async (run) => {
  const ids = new Set(run.providers.map((p) => p.id));
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [
        ...run.providers,
        ...(DEFAULT_BUNDLE.registry.providers ?? []).filter((p) => !ids.has(p.id)),
      ],
      models: [run.model],
    },
  });
  for (const [id, apiKey] of Object.entries(run.keys)) writeProviderRecord(id, { apiKey });
  const reference = URL.createObjectURL(
    new Blob([new Uint8Array(run.reference)], { type: run.referenceType }),
  );
  const result: HarnessResult = { submitted: [], phases: [] };
  try {
    result.urls = await generateImage({
      model: run.model.id,
      prompt: run.prompt,
      refImage: reference,
      onWorkflowSubmitted: (s) => result.submitted.push(s),
      onInfo: (i) => result.phases.push(i.phase),
    });
  } catch (error) {
    result.error = error instanceof Error ? error.message : String(error);
  } finally {
    URL.revokeObjectURL(reference);
  }
  return result;
};

document.getElementById("root")!.setAttribute("data-ready", "1");
