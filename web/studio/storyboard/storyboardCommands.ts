// The storyboard page's commands as rows: the bar's fixes and batches over the episode, the
// split's start and its preview's take or drop, and the step on to the film. The bar, the empty
// page, the preview's bar and the studio's head read these rows.
import type { StudioCommand } from "../frame/studioCommands";
import type { Episode, Shot } from "../model/studioTypes";
import { useStudioStore } from "../studioStore";
import { annotateCast, applyPreview, discardPreview, recomputeDurations } from "./episodeCommands";
import type { ParsedShot } from "./storyboardSplit";
import { GEN_PAGE_TEXTS as G, PAGE_TEXTS as T } from "./storyboardTexts";

export interface StoryboardContext {
  episode: Episode;
  preview: ParsedShot[] | null;
  /** The shots a frame batch runs on (the selection, else all), and those a video batch runs on. */
  runSet: Shot[];
  videoSet: Shot[];
  refMode: boolean;
  batching: boolean;
  startBatch: (mode: "frameBatch" | "videoBatch", set: Shot[]) => void;
  startSplit: () => void;
}
type Row = StudioCommand<StoryboardContext>;

const tab = (id: string) => useStudioStore.getState().setActiveTab(id);

function videoBatchTitle({ refMode, videoSet }: StoryboardContext) {
  if (refMode) return videoSet.length > 0 ? G.videoRef : G.videoBatchNone;
  return videoSet.length > 0 ? G.videoBatchFrames : G.videoNoFrame;
}

/** The bar over the stored shots, in the order it draws them. */
export const BAR_COMMANDS: readonly Row[] = [
  {
    id: "annotate",
    label: () => T.annotate,
    title: () => T.annotateTitle,
    run: (c) => annotateCast(c.episode.id),
  },
  {
    id: "recompute",
    label: () => T.recompute,
    title: () => T.recomputeTitle,
    run: (c) => recomputeDurations(c.episode.id),
  },
];

/** The two batches, after the step defaults. */
export const BATCH_COMMANDS: readonly Row[] = [
  {
    id: "frameBatch",
    label: (c) => (c.batching ? G.generating : G.frameBatch(c.runSet.length)),
    shown: (c) => !c.refMode,
    when: (c) => !c.batching,
    run: (c) => c.startBatch("frameBatch", c.runSet),
  },
  {
    id: "videoBatch",
    label: (c) => G.videoBatch(c.videoSet.length),
    title: videoBatchTitle,
    when: (c) => !c.batching,
    run: (c) => c.startBatch("videoBatch", c.videoSet),
  },
];

/** An episode with a script and no shots yet. */
export const EMPTY_COMMANDS: readonly Row[] = [
  { id: "startSplit", label: () => T.startSplit, run: (c) => c.startSplit() },
  { id: "editScript", label: () => T.editScript, run: () => tab("script") },
];

/** The split's preview, waiting to be taken. */
export const PREVIEW_COMMANDS: readonly Row[] = [
  { id: "discardPreview", label: () => T.discard, run: (c) => discardPreview(c.episode.id) },
  {
    id: "applyPreview",
    label: () => T.apply,
    when: (c) => !!c.preview,
    run: (c) => c.preview && applyPreview(c.episode, c.preview),
  },
];

/** The studio's head button while the episode has shots. */
export const STORYBOARD_HEAD: readonly StudioCommand<object>[] = [
  { id: "next-film", label: () => T.nextFilm, primary: true, run: () => tab("film") },
];
