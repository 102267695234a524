// The one stable set of actions every shot card of the page shares, with the state the cards
// show from it (unfolded parts, a rescue under way). Each action reads the record
// afresh when it runs.
import { studioRecordOf } from "../model/openStudio";
import { useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { useAppStore } from "../../canvas/model/appStore";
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
import {
  rescueOverlongShots,
  setPreview,
  splitContext,
  type ParsedShot,
  type RescueResult,
} from "./storyboardSplit";
import { GEN_PAGE_TEXTS as G, PAGE_TEXTS as T } from "./storyboardTexts";
import { enqueueMotionDesign, motionAvailability } from "./motionDesign";
import { placeShotCardAgain, readShotLines, shotCardOnCanvas } from "./shotChain";
import { app, patchShot, record, toast, update } from "./pageStore";
import { openPlace, tellAt, type AskedPlace } from "./askedPlace";

const MAX_PROPS = 2;

/** What the cards' actions read at the time they run, not when the actions were made. */
interface Live {
  episodeId: string | null | undefined;
  preview: ParsedShot[] | null;
  range: DurationRange;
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

const placeKey = (projectId: string | null | undefined, episodeId: string | null | undefined) =>
  `${projectId ?? ""}\n${episodeId ?? ""}`;

/**
 * A rescue's answer, put into the project and episode that asked, open or not: the stored shots
 * it was asked for, or the preview it came from when that is still the one kept there.
 */
function landRescue(
  where: AskedPlace,
  row: ShotRow,
  result: RescueResult | null,
  asked: { shotIds: string[]; reply: string | undefined },
) {
  const number = shotNumber(row.no);
  const studio = studioRecordOf(where.projectId);
  if (!studio) return toast(T.rescueLost(where.projectName, number));
  if (!result) return tellAt(where, T.rescueFailed);
  if (!row.shot) {
    const episode = studio.episodes.find((e) => e.id === where.episodeId);
    if (!episode || episode.shotsReply !== asked.reply) return tellAt(where, T.rescueStalePreview);
    setPreview(result.list, where);
    return tellAt(where, T.rescued(number));
  }
  const window = { asked: asked.shotIds, lo: result.lo, hi: result.hi };
  if (!rescuedStoredShots(studio, where.episodeId, window, result.seg))
    return tellAt(where, T.rescueStale);
  app().updateStudioOf(where.projectId, (cur) => ({
    shots: rescuedStoredShots(cur, where.episodeId, window, result.seg) ?? cur.shots,
  }));
  tellAt(where, T.rescued(number));
}

interface Rescues {
  has: (key: string) => boolean;
  set: (key: string, on: boolean) => void;
}

/**
 * Splits one overlong shot again, in the stored shots or in the preview it came from. The answer
 * goes to the project and episode that asked, whatever is shown when it comes.
 */
async function rescue(row: ShotRow, live: Live, rescues: Rescues) {
  const { episodeId: epId, range: r } = live;
  const s = record();
  const ep = s?.episodes.find((e) => e.id === epId);
  const where = openPlace(epId);
  if (!s || !ep?.script || !where) return;
  const key = placeKey(where.projectId, ep.id);
  if (rescues.has(key)) return;
  const model = pickTextModel(s.featureModelPrefs?.storyboard);
  if (!model) return toast(T.noModel);
  const context = splitContext(s, ep, s.projectConfig.aspectRatio, r);
  const skillIds = [...new Set(useStudioStore.getState().skillSel.storyboard ?? [])];
  const list = row.shot ? episodeShots(s, ep.id).map((x) => splitForm(s, x)) : live.preview;
  if (!list) return;
  // the shots the split is asked for, by id: the answer replaces those, wherever they are then;
  // a preview's answer replaces the preview kept when it was asked, and no other
  const asked = {
    shotIds: row.shot ? episodeShots(s, ep.id).map((x) => x.id) : [],
    reply: ep.shotsReply,
  };
  rescues.set(key, true);
  try {
    const result = await rescueOverlongShots({
      shots: list,
      badNos: [row.no],
      model,
      skillIds,
      context,
      range: r,
    });
    landRescue(where, row, result, asked);
  } finally {
    rescues.set(key, false);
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

export function useCardActions(now: Live) {
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  // the rescues under way, by the project and episode that asked: another page is free
  const [rescuing, setRescuing] = useState<ReadonlySet<string>>(() => new Set());
  const rescuingNow = useRef(rescuing);
  const projectId = useAppStore((s) => s.activeProjectId);
  const live = useRef<Live>(now);
  live.current = now;
  const rescues = useMemo<Rescues>(
    () => ({
      has: (key) => rescuingNow.current.has(key),
      set: (key, on) => {
        rescuingNow.current = toggled(rescuingNow.current as Set<string>, key, on);
        setRescuing(rescuingNow.current);
      },
    }),
    [],
  );
  const actions = useMemo<CardActions>(
    () => ({
      patch: (id, patch) => patchShot(id, () => patch),
      setCast: (id, cast) => patchShot(id, (_, s) => castPatch(s, cast)),
      addProp,
      select: (id, on) => live.current.setSelected((cur) => toggled(cur, id, on)),
      expand: (key) => setExpanded((cur) => toggled(cur, key)),
      rescue: (row) => void rescue(row, live.current, rescues),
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
    [rescues],
  );
  return { actions, expanded, rescuing: rescuing.has(placeKey(projectId, now.episodeId)) };
}
