// What the storyboard page's buttons do to one episode's shots: take or drop the split's
// preview, fill in the cast the shots name, and clear durations the rules would set otherwise.
import { writePipelineNodes } from "../gen/canvasChains";
import type { Episode } from "../model/studioTypes";
import { useStudioStore } from "../studioStore";
import { annotatedShots, appliedShots, mirrorText, recomputedShots } from "./storyboardActions";
import type { ParsedShot } from "./storyboardSplit";
import { PAGE_TEXTS as T } from "./storyboardTexts";
import { record, toast, update } from "./pageStore";

/** Stores the preview as the episode's shots and mirrors them on the canvas. */
export function applyPreview(episode: Episode, list: ParsedShot[]) {
  if (!record()) return;
  update((cur) => ({
    shots: appliedShots(cur, episode.id, list),
    stepDone: { ...cur.stepDone, storyboard: true },
  }));
  writePipelineNodes({
    key: "storyboard",
    episodeId: episode.id,
    groupName: T.mirrorGroup(episode.index),
    inputTitle: T.mirrorInput(episode.index),
    inputText: episode.script,
    outputTitle: T.mirrorOutput(list.length),
    outputText: mirrorText(list),
    upstreamKey: "script",
    upstreamEpisodeId: episode.id,
  });
  useStudioStore.getState().setAiResult(null);
  dropKeptPreview(episode.id);
  toast(T.applied(list.length));
}

/** The split's preview is done with: the page's copy and the one kept in the episode's record. */
export function discardPreview(episodeId: string) {
  useStudioStore.getState().setAiResult(null);
  dropKeptPreview(episodeId);
}

function dropKeptPreview(episodeId: string) {
  if (!record()?.episodes.some((e) => e.id === episodeId && e.shotsReply !== undefined)) return;
  update((cur) => ({
    episodes: cur.episodes.map((e) => {
      if (e.id !== episodeId) return e;
      const rest = { ...e };
      delete rest.shotsReply;
      return rest;
    }),
  }));
}

export function annotateCast(episodeId: string) {
  const s = record();
  if (!s) return;
  if (s.assets.characters.length === 0) return toast(T.noCharacters);
  const { shots, grown, cleared } = annotatedShots(s, episodeId);
  if (grown === 0) return toast(T.nothingToAnnotate);
  update(() => ({ shots }));
  toast(T.annotated(grown) + (cleared > 0 ? T.annotatedCleared(cleared) : ""));
}

export function recomputeDurations(episodeId: string) {
  const s = record();
  if (!s) return;
  const { shots, cleared } = recomputedShots(s, episodeId);
  if (cleared === 0) return toast(T.recomputeNone);
  update(() => ({ shots }));
  toast(T.recomputed(cleared));
}
