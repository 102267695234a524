// What a shot becomes once one of its runs ended: its first frame, its clip or its line reading,
// each counted as made only once the result is stored in the project.
import { isUnstoredRef } from "../../ai/run/resultKeeper";
import { RUN_TEXTS } from "../../ai/run/texts";
import { QUEUE_TEXTS, type NodeRunOutcome } from "../model/nodeRunQueue";
import type { Shot } from "../model/studioTypes";
import { SHOT_TEXTS as T } from "./shotTexts";

export const outputFile = (output: unknown): string => {
  const first = Array.isArray(output) ? output[0] : output;
  return typeof first === "string" ? first : "";
};

const stoppedStatus = (shot: Shot): Shot["status"] =>
  Array.isArray(shot.refs) && shot.refs[0] ? "framed" : "draft";

const failedText = (outcome: NodeRunOutcome, fallback: string) =>
  outcome.status === "succeeded" || !outcome.error || outcome.error === QUEUE_TEXTS.failed
    ? fallback
    : outcome.error;

/** The shot's change once a first-frame run ended. */
export function frameOutcomePatch(shot: Shot, outcome: NodeRunOutcome): Partial<Shot> {
  if (outcome.status === "succeeded") {
    const file = outputFile(outcome.output);
    if (!file) return { status: "failed", error: T.frameNoImage };
    // a picture still on the provider's address is not 已出图 until the keeper has stored it
    return isUnstoredRef(file)
      ? { refs: [file], status: "framed", error: outcome.note || T.frameUnstored }
      : { refs: [file], status: "framed" };
  }
  if (outcome.status === "failed")
    return { status: "failed", error: failedText(outcome, T.frameFailed) };
  return { status: stoppedStatus(shot) };
}

/** The shot's change once a video run ended. */
export function videoOutcomePatch(
  shot: Shot,
  outcome: NodeRunOutcome,
  now = Date.now(),
): Partial<Shot> {
  if (outcome.status === "succeeded") {
    const file = outputFile(outcome.output);
    if (!file) return { status: "failed", error: T.videoNoFile };
    const versions = [...(shot.versions ?? []), { p: file, t: now }];
    // a clip still on the provider's address is not 已成片 until the keeper has stored it
    // a line reading still not stored keeps saying why
    const audioNote =
      isUnstoredRef(shot.audioPath) && shot.error?.startsWith(RUN_TEXTS.unstoredLead)
        ? shot.error
        : "";
    return isUnstoredRef(file)
      ? { status: "done", versions, error: outcome.note || T.videoUnstored }
      : { status: "done", versions, error: audioNote };
  }
  if (outcome.status === "failed")
    return { status: "failed", error: failedText(outcome, T.videoFailed) };
  return { status: stoppedStatus(shot) };
}

/**
 * The shot's change once a line reading landed with `file`: one still on the provider's address
 * says why it is not stored (the shot's own failure, if it has one, is not covered by it).
 */
export function audioOutcomePatch(shot: Shot, outcome: NodeRunOutcome): Partial<Shot> | null {
  if (outcome.status !== "succeeded") return null;
  const file = outputFile(outcome.output);
  if (!file || !isUnstoredRef(file)) return { audioPath: file || null };
  const free = !shot.error || shot.error.startsWith(RUN_TEXTS.unstoredLead);
  return free ? { audioPath: file, error: outcome.note || T.audioUnstored } : { audioPath: file };
}
