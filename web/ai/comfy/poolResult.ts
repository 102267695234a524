// What a finished prompt brings the run: its texts, or the URLs of the files it wrote.
import { logError } from "../../frame/logging/logStore";
import { COMFY_SOURCE, markLogged } from "./client";
import {
  describeExecutedOutputs,
  listOutputNodes,
  outputMediaUrls,
  outputTexts,
  summarizeOutputs,
} from "./outputs";
import { POOL_TEXTS as T } from "./texts";
import type { ApiWorkflow } from "./workflow";

type Rec = Record<string, unknown>;

/** The run's result from a finished prompt's outputs: its texts, or its file URLs. */
export function resultOf(
  base: string,
  outputs: Rec,
  lastEntry: Rec | null,
  sent: ApiWorkflow,
  wantText: boolean | undefined,
  onDone: () => void,
): string[] | string {
  if (wantText) {
    const texts = outputTexts(outputs);
    if (texts.length === 0) throw new Error(T.noText);
    onDone();
    return texts.join("\n\n");
  }
  const urls = outputMediaUrls(base, outputs);
  if (urls.length === 0) {
    const submittedOutputNodes = listOutputNodes(sent);
    const executedOutputNodes = describeExecutedOutputs(lastEntry, sent);
    logError(COMFY_SOURCE, T.noFilesLog, {
      instance: base,
      outputs,
      submittedOutputNodes,
      executedOutputNodes,
      historyEntry: lastEntry,
    });
    throw markLogged(
      new Error(T.noFiles(submittedOutputNodes, executedOutputNodes, summarizeOutputs(outputs))),
    );
  }
  onDone();
  return urls;
}
