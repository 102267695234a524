// The shot prompt dialog's flow: asset pictures first and a confirmation for a frame without
// cast before it opens, then one shot's frame or video, or a batch over the episode, once it
// is confirmed. One batch runs at a time.
import { useRef, useState } from "react";
import { leadWithPickedPictures } from "../assets/characterSlots";
import { characterPicture } from "../model/promptBuilders";
import { normalizeStudio } from "../model/studioRecord";
import type { Shot } from "../model/studioTypes";
import { shotNumber } from "../model/studioText";
import { enqueueMotionDesign, readPromptDialect } from "./motionDesign";
import { inferCast } from "./shotRules";
import {
  generateShotFrame,
  generateShotFrames,
  generateShotVideo,
  generateShotVideos,
} from "./shotChain";
import type { ShotDialogMode, ShotDialogResult } from "./ShotPromptDialog";
import { utteranceLines } from "./storyboardActions";
import { GEN_PAGE_TEXTS as G } from "./storyboardTexts";
import { patchShot, record, toast } from "./pageStore";
import { openPlace, tellAt } from "./askedPlace";

export interface Chips {
  consistency: boolean;
  withAudio: boolean;
}
type Dialog = { mode: ShotDialogMode; shot: Shot | null } | null;
type RunOptions = Chips & Pick<ShotDialogResult, "model" | "params">;

interface Scope {
  chips: Chips;
  refMode: boolean;
  /** The shots a frame batch runs on, and those a video batch runs on. */
  runSet: Shot[];
  videoSet: Shot[];
  ask: (question: string) => Promise<boolean>;
}

/** Whether the dialog may open: a frame of a shot without cast whose text names some asks first. */
async function readyToOpen(mode: ShotDialogMode, shot: Shot | null, ask: Scope["ask"]) {
  const s = record();
  if (!s) return false;
  // what the runs read from the characters' slot nodes is the picture the user picked
  leadWithPickedPictures(normalizeStudio(s).assets.characters);
  const pictured =
    s.assets.characters.some((c) => !!(c.refMedia || characterPicture(c).rel)) ||
    s.assets.scenes.some((x) => !!x.refMedia);
  if (!pictured) toast(G.noPictures);
  if (mode === "frame" && shot && shot.cast.length === 0 && s.assets.characters.length > 0) {
    const names = inferCast(
      { desc: shot.description, dialogue: utteranceLines(shot), utterances: shot.utterances },
      s.assets.characters,
    );
    if (names.length > 0 && !(await ask(G.confirmNoCast(names.join("、"))))) return false;
  }
  return true;
}

/** One shot's frame or video; whether it was submitted (the dialog then closes). */
async function runOne(
  mode: "frame" | "video",
  shot: Shot,
  result: ShotDialogResult,
  options: RunOptions,
  refMode: boolean,
): Promise<boolean> {
  if (mode === "frame") {
    patchShot(shot.id, () => ({ framePrompt: result.prompt }));
    enqueueMotionDesign([shot.id]);
    const r = await generateShotFrame({
      shotId: shot.id,
      options: { ...options, prompt: result.prompt },
    });
    if (!r) return (toast(G.frameFailed), false);
    toast(G.frameSubmitted(shotNumber(shot.index)));
    return true;
  }
  const keep = result.promptDirty || result.forcePersist;
  patchShot(shot.id, () => ({
    promptDialectId: readPromptDialect(result.model)?.id ?? "",
    ...(keep ? { videoPrompt: result.prompt } : {}),
  }));
  const r = await generateShotVideo({
    shotId: shot.id,
    options: { ...options, prompt: result.prompt },
  });
  if (!r) return (toast(refMode ? G.videoFailedRef : G.videoNeedsFrame), false);
  toast(G.videoSubmitted(shotNumber(shot.index)));
  return true;
}

/**
 * A frame or video batch over the episode's shots; its word names the shots a move to another
 * project or canvas left unsent, and the episode it was for when the user is elsewhere.
 * @public Read by its test.
 */
export async function runBatch(mode: ShotDialogMode, scope: Scope, options: RunOptions) {
  const frames = mode === "frameBatch";
  const set = frames ? scope.runSet : scope.videoSet;
  const ids = set.map((x) => x.id);
  const where = openPlace(set[0]?.episodeId);
  if (frames) enqueueMotionDesign(ids);
  const out = frames
    ? await generateShotFrames({ shotIds: ids, options })
    : await generateShotVideos({ shotIds: ids, options });
  const ok = out.filter((o) => o.ok).length;
  const done = frames ? G.frameBatchDone(ok, ids.length) : G.videoBatchDone(ok, ids.length);
  const left = out
    .filter((o) => o.left)
    .map((o) => shotNumber(set.find((x) => x.id === o.shotId)?.index ?? 0));
  const again = frames ? G.frameAgain : G.videoAgain;
  tellAt(where, left.length > 0 ? `${done}；${G.batchLeft(left.join("、"), again)}` : done);
}

export function useShotDialog(scope: Scope) {
  const [dialog, setDialog] = useState<Dialog>(null);
  const [batching, setBatching] = useState(false);
  const batchRef = useRef(false);

  const openDialog = async (mode: ShotDialogMode, shot: Shot | null) => {
    if (await readyToOpen(mode, shot, scope.ask)) setDialog({ mode, shot });
  };

  const confirmDialog = async (result: ShotDialogResult) => {
    if (!dialog) return;
    const { mode, shot } = dialog;
    const { consistency, withAudio } = scope.chips;
    const options = { consistency, withAudio, model: result.model, params: result.params };
    if ((mode === "frame" || mode === "video") && shot) {
      if (await runOne(mode, shot, result, options, scope.refMode)) setDialog(null);
      return;
    }
    setDialog(null);
    if (batchRef.current) return;
    batchRef.current = true;
    setBatching(true);
    try {
      await runBatch(mode, scope, options);
    } finally {
      batchRef.current = false;
      setBatching(false);
    }
  };

  const startBatch = (mode: "frameBatch" | "videoBatch", set: Shot[]) => {
    if (batchRef.current || set.length === 0) return;
    void openDialog(mode, null);
  };

  const count =
    dialog?.mode === "frameBatch"
      ? scope.runSet.length
      : dialog?.mode === "videoBatch"
        ? scope.videoSet.length
        : 1;

  return {
    dialog,
    count,
    batching,
    openDialog,
    confirmDialog,
    startBatch,
    close: () => setDialog(null),
  };
}
