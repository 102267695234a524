// The ComfyUI engine's entry points: the client, workflow analysis and mapping, and the pool.
import {
  cancelPrompt,
  comfyRequest,
  freeInstanceMemory,
  isComfyTaskLost,
  pollComfyHistory,
  probeInstance,
  submitPrompt,
  uploadInputFile,
} from "./client";
import {
  describeExecutedOutputs,
  listOutputNodes,
  outputMediaUrls,
  outputTexts,
  summarizeOutputs,
} from "./outputs";

/** Every operation on one ComfyUI instance, by name. */
export const ComfyClient = {
  comfyRequest,
  probeInstance,
  freeInstanceMemory,
  cancelPrompt,
  submitPrompt,
  pollComfyHistory,
  isComfyTaskLost,
  uploadInputFile,
  outputMediaUrls,
  outputTexts,
  summarizeOutputs,
  listOutputNodes,
  describeExecutedOutputs,
} as const;

export * from "./client";
export * from "./outputs";
export * from "./poll";
export * from "./workflow";
export * from "./mapping";
export * from "./poolRunner";
