// The one stable set of actions every shot card of the page shares, with the state the cards
// show from it (unfolded parts, a rescue under way). Each action reads the record
// afresh when it runs.
import { useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { Shot } from "../model/studioTypes";
import { shotNumber } from "../model/studioText";
import { useStudioStore } from "../studioStore";
import { pickTextModel } from "../textModels";
import type { CardActions, ShotRow } from "./shotRow";
import type { DurationRange } from "./shotRules";
import {
  castPatch,
  episodeShots,
  mergedPreview,
  mergedStoredShots,
  rescuedStoredShots,
  splitForm,
} from "./storyboardActions";
import { rescueOverlongShots, setPreview, splitContext, type ParsedShot } from "./storyboardSplit";
import { GEN_PAGE_TEXTS as G, PAGE_TEXTS as T } from "./storyboardTexts";
import { enqueueMotionDesign, motionAvailability } from "./motionDesign";
import { placeShotCardAgain, readShotLines, shotCardOnCanvas } from "./shotChain";
import { app, patchShot, record, toast, update } from "./pageStore";

const MAX_PROPS = 2;

/** What the cards' actions read at the time they run, not when the actions were made. */
interface Live {
  episodeId: string | null | undefined;
  preview: ParsedShot[] | null;
  range: DurationRange;
  rescuing: boolean;
  openDialog: (mode: "frame" | "video", shot: Shot) => void;
  ask: (question: string) => Promise<boolean>;
  setSelected: Dispatch<SetStateAction<Set<string>>>;
}

function addProp(id: string, propId: string) {
  const here = record();
  const shot = here?.shots.find((x) => x.id === id);
  if (!here || !shot || shot.propIds.includes(propId)) return;
  // a prop deleted from the library neither shows nor counts
  const live = (ids: string[]) => ids.filter((p) => here.assets.props.some((x) => x.id === p));
  if (live(shot.propIds).length >= MAX_PROPS) return toast(T.propLimit);
  patchShot(id, (x) => ({ propIds: [...live(x.propIds), propId] }));
}

/** Splits one overlong shot again, in the stored shots or in the preview it came from. */
async function rescue(row: ShotRow, live: Live, setRescuing: (on: boolean) => void) {
  const { episodeId: epId, rescuing: busy, range: r } = live;
  if (busy) return;
  const s = record();
  const ep = s?.episodes.find((e) => e.id === epId);
  if (!s || !ep?.script) return;
  const model = pickTextModel(s.featureModelPrefs?.storyboard);
  if (!model) return toast(T.noModel);
  const context = splitContext(s, ep, s.projectConfig.aspectRatio, r);
  const skillIds = [...new Set(useStudioStore.getState().skillSel.storyboard ?? [])];
  const list = row.shot ? episodeShots(s, ep.id).map((x) => splitForm(s, x)) : live.preview;
  if (!list) return;
  const projectId = app().activeProjectId;
  // the shots the split is asked for, by id: the answer replaces those, wherever they are then
  const asked = row.shot ? episodeShots(s, ep.id).map((x) => x.id) : [];
  setRescuing(true);
  try {
    const result = await rescueOverlongShots({
      shots: list,
      badNos: [row.no],
      model,
      skillIds,
      context,
      range: r,
    });
    if (!result) return toast(T.rescueFailed);
    if (app().activeProjectId !== projectId) return;
    if (!row.shot) return setPreview(result.list, { projectId, episodeId: epId ?? null });
    const window = { asked, lo: result.lo, hi: result.hi };
    const now = record();
    if (!now || !rescuedStoredShots(now, ep.id, window, result.seg)) return toast(T.rescueStale);
    update((cur) => ({ shots: rescuedStoredShots(cur, ep.id, window, result.seg) ?? cur.shots }));
    toast(T.rescued(shotNumber(row.no)));
  } finally {
    setRescuing(false);
  }
}

/** Merges a shot into the one before it. */
function merge(row: ShotRow, position: number, live: Live) {
  if (position === 0) return toast(T.mergeFirst);
  const number = shotNumber(row.no);
  const episodeId = live.episodeId ?? "";
  if (row.shot) {
    const shotId = row.shot.id;
    const s = record();
    if (!s || !mergedStoredShots(s, episodeId, shotId)) return;
    update((cur) => ({ shots: mergedStoredShots(cur, episodeId, shotId)! }));
  } else {
    const merged = live.preview ? mergedPreview(live.preview, position) : null;
    if (!merged) return;
    setPreview(merged, { projectId: app().activeProjectId, episodeId: live.episodeId ?? null });
  }
  toast(T.merged(number));
}

// The card may be gone (the canvas's undo, a delete): the canvas is not opened without it in
// silence; the user may put it back, with its picture, nothing run again.
async function toCanvas(shot: Shot, ask: Live["ask"]) {
  let groupId = shot.chainGroupId;
  if (!shotCardOnCanvas(shot.id)) {
    if (!(await ask(G.cardGone(shotNumber(shot.index))))) return;
    groupId = placeShotCardAgain(shot.id);
  }
  if (!groupId) return;
  app().setStudioView(false);
  app().selectGroup(groupId);
}

function toggled<T>(set: Set<T>, key: T, on = !set.has(key)): Set<T> {
  const next = new Set(set);
  if (on) next.add(key);
  else next.delete(key);
  return next;
}

export function useCardActions(now: Omit<Live, "rescuing">) {
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const [rescuing, setRescuing] = useState(false);
  const live = useRef<Live>({ ...now, rescuing });
  live.current = { ...now, rescuing };
  const actions = useMemo<CardActions>(
    () => ({
      patch: (id, patch) => patchShot(id, () => patch),
      setCast: (id, cast) => patchShot(id, (_, s) => castPatch(s, cast)),
      addProp,
      select: (id, on) => live.current.setSelected((cur) => toggled(cur, id, on)),
      expand: (key) => setExpanded((cur) => toggled(cur, key)),
      rescue: (row) => void rescue(row, live.current, setRescuing),
      merge: (row, position) => merge(row, position, live.current),
      openDialog: (mode, shot) => live.current.openDialog(mode, shot),
      readLines: async (shot) => {
        const r = await readShotLines({ shotId: shot.id });
        if (r) toast(G.readQueued(shotNumber(shot.index)));
      },
      toCanvas: (shot) => void toCanvas(shot, live.current.ask),
      motionNow: (id) => {
        const a = motionAvailability();
        if (a === "missing" || a === "disabled") return;
        patchShot(id, () => ({ motionSourceHash: "" }));
        enqueueMotionDesign([id]);
      },
    }),
    [],
  );
  return { actions, expanded, rescuing };
}
