// A prompt that a silent machine holds is watched until the machine answers again. Its result
// ends the run when it comes before the run has one of its own; after that, it is the user's,
// paid for, and is handed on beside the run's result, never dropped.
import { cancelPrompt } from "./client";
import { resultOf } from "./poolResult";
import { closeWatch, openWatch, watchUnanswered } from "./unansweredWatch";
import type { ApiWorkflow } from "./workflow";

type Rec = Record<string, unknown>;

/**
 * A result a machine brought beside the run's own: a copy of the prompt it ran anyway after the
 * run had moved on (it woke, its line came back). It is the user's, paid for: it is kept.
 */
export interface LateResult {
  baseUrl: string;
  promptId: string;
  /** File URLs, or one text when the run wanted text. */
  result: string[] | string;
}

/** A result a machine brought after the run had left it; it ends the run. */
interface TakenResult {
  base: string;
  outputs: Rec;
  entry: Rec;
  sent: ApiWorkflow;
  onDone: () => void;
}

/** Where a run stands, as the watches of its silent machines read it. */
export interface RunStanding {
  taken: TakenResult | null;
  /** The run has ended, with or without a result. */
  settled: boolean;
  succeeded: boolean;
  /** The try under way, stopped when a silent machine's result ends the run first. */
  tryController: AbortController | null;
}

export const newStanding = (): RunStanding => ({
  taken: null,
  settled: false,
  succeeded: false,
  tryController: null,
});

interface LateOptions {
  signal?: AbortSignal | null;
  wantText?: boolean;
  onLateResult?: (late: LateResult) => void;
}

export const takenResult = (t: TakenResult, wantText: boolean | undefined) =>
  resultOf(t.base, t.outputs, t.entry, t.sent, wantText, t.onDone);

function keepLate(
  options: LateOptions,
  base: string,
  promptId: string,
  found: { outputs: Rec; entry: Rec },
  sent: ApiWorkflow,
) {
  let result: string[] | string;
  try {
    result = resultOf(base, found.outputs, found.entry, sent, options.wantText, () => {});
  } catch {
    return;
  }
  options.onLateResult?.({ baseUrl: base, promptId, result });
}

/** Watches the prompt `promptId` that the machine at `base` left unanswered. */
export function watchSilentCopy(
  standing: RunStanding,
  options: LateOptions,
  base: string,
  onDone: () => void,
) {
  return (promptId: string, sent: ApiWorkflow) => {
    const watch = openWatch();
    // a stop takes back every copy of the run, the ones of silent machines included
    const onStop = () => {
      watch.abort();
      void cancelPrompt(base, promptId);
    };
    if (options.signal?.aborted) onStop();
    else options.signal?.addEventListener("abort", onStop, { once: true });
    void watchUnanswered(base, promptId, watch.signal, () => standing.succeeded)
      .then((found) => {
        if (!found || options.signal?.aborted) return;
        if (!standing.settled && !standing.taken) {
          standing.taken = { base, ...found, sent, onDone };
          standing.tryController?.abort();
          return;
        }
        keepLate(options, base, promptId, found, sent);
      })
      .finally(() => {
        closeWatch(watch);
        options.signal?.removeEventListener("abort", onStop);
      });
  };
}
