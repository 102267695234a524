// The two ways a new view is made, as the catalogue offers them: a multi-angle tool workflow of
// the maker's server, or a general image model that takes a reference picture.
import { pickDialect } from "../../ai/catalogue/dialects";
import {
  findModel,
  modelsWithCapability,
  toolWorkflowsFor,
} from "../../ai/catalogue/modelRegistry";
import { refCapability } from "../../ai/catalogue/paramSchema";
import type { ModelDef, ToolWorkflowDef, ToolWorkflowProvider } from "../../ai/catalogue/types";
import { usePluginStore } from "../../ai/pluginStore";
import { DEFAULT_REFERENCE_NAME } from "./prompt";

export const MULTI_ANGLE_TOOL = "multiAngle";

export interface MultiAngleRoutes {
  workflows: ToolWorkflowDef[];
  models: ModelDef[];
}

export function readMultiAngleRoutes(): MultiAngleRoutes {
  return {
    workflows: toolWorkflowsFor(MULTI_ANGLE_TOOL),
    models: modelsWithCapability(MULTI_ANGLE_TOOL, "image"),
  };
}

/** Whether the provider entry feeds the built prompt into the workflow. */
export const mapsPromptSlot = (entry: ToolWorkflowProvider | null | undefined): boolean =>
  (Array.isArray(entry?.nodeMapping) ? entry.nodeMapping : []).some((e) => e?.slot === "prompt");

/**
 * How the prompt names the picture for a model: "@1" where the model has a reference dialect,
 * which the run turns into that model's own marker for its first reference.
 */
export function referenceNameFor(modelId: string): string {
  if (!modelId) return DEFAULT_REFERENCE_NAME;
  const installed = usePluginStore.getState().getInstalledDialect(modelId);
  return pickDialect(installed, findModel(modelId)?.refMark) ? "@1" : DEFAULT_REFERENCE_NAME;
}

export const takesReferencePicture = (modelId: string): boolean =>
  refCapability(modelId, "image").on;
