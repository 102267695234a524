// The storyboard tab of one episode: the staged split and its preview, then the episode's shots
// as cards whose generation fields are edited in place, with bar actions over the episode, the
// single-shot rescue and merge, and the log of the studio's AI calls.
import { isUnstoredRef } from "../../ai/run/resultKeeper";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { selectFlow, stepFields } from "../ai/studioFlow";
import type { StudioTabBodyProps } from "../frame/tabRegistry";
import { useActiveStudio } from "../frame/useActiveStudio";
import { BatchParamsDialog } from "../gen/BatchParamsDialog";
import { writePipelineNodes } from "../gen/canvasChains";
import { useAsk } from "../story/useAsk";
import { BATCH_RATIOS, StepDefaultsDialog } from "../gen/StepDefaults";
import { normalizeStudio, type Shot, type Studio } from "../model/studioRecord";
import { leadWithPickedPictures } from "../assets/characterSlots";
import { shotNumber } from "../model/studioText";
import { useStudioStore, type AiResult } from "../studioStore";
import { pickTextModel, type TextModelEntry } from "../textModels";
import { ShotCard, storedRow, type CardActions, type ShotRow } from "./ShotCard";
import { inferCast, shotDurationRange } from "./shotRules";
import {
  annotatedShots,
  appliedShots,
  badgeCount,
  castPatch,
  episodeShots,
  mergedPreview,
  mergedStoredShots,
  mirrorText,
  recomputedShots,
  utteranceLines,
  repairedShots,
  rescuedStoredShots,
  splitForm,
} from "./storyboardActions";
import { StoryboardLogDialog, useProjectLog } from "./StoryboardLogDialog";
import {
  parseShots,
  rescueOverlongShots,
  splitContext,
  setPreview,
  splitStoryboard,
  type ParsedShot,
} from "./storyboardSplit";
import { GEN_PAGE_TEXTS as G, PAGE_TEXTS as T } from "./storyboardTexts";
import {
  applyMotionSample,
  cancelMotionDesign,
  enqueueMotionDesign,
  motionAvailability,
  readPromptDialect,
  restoreMotionSample,
} from "./motionDesign";
import {
  generateShotFrame,
  generateShotFrames,
  generateShotVideo,
  generateShotVideos,
  placeShotCardAgain,
  readShotLines,
  shotCardOnCanvas,
} from "./shotChain";
import { videoModelFirstLast } from "./shotRefs";
import { ShotPromptDialog, type ShotDialogMode, type ShotDialogResult } from "./ShotPromptDialog";
import { characterPicture } from "../model/promptBuilders";
import "./storyboard.css";
import { shownProjectDir } from "../../canvas/model/canvasChange";

const app = () => useAppStore.getState();
const toast = (text: string) => app().showToast(text);
const update = (fn: (s: Studio) => Partial<Studio>) => app().updateStudio(fn);
const record = (): Studio | null => {
  const s = app();
  return (s.projects.find((p) => p.id === s.activeProjectId)?.studio as Studio) ?? null;
};
const MAX_PROPS = 2;

export interface Chips {
  consistency: boolean;
  withAudio: boolean;
}
type Dialog = { mode: ShotDialogMode; shot: Shot | null } | null;

/** The value given before while this one is the same, so that memoised cards keep their props. */
function useSame<T>(value: T): T {
  const kept = useRef<{ value: T; key: string } | null>(null);
  const key = JSON.stringify(value);
  if (!kept.current || kept.current.key !== key) kept.current = { value, key };
  return kept.current.value;
}

/** The preview of this episode: one made for another episode shows only on that one's page. */
function readPreview(result: AiResult | null, episodeId: string | null | undefined) {
  if (!result || result.feature !== "storyboard") return { rows: null, failed: false };
  if (result.episodeId && result.episodeId !== episodeId) return { rows: null, failed: false };
  try {
    return { rows: parseShots(result.text), failed: false };
  } catch {
    return { rows: null, failed: true };
  }
}

const previewRows = new WeakMap<ParsedShot[], ShotRow[]>();
function rowsOfPreview(list: ParsedShot[]): ShotRow[] {
  const hit = previewRows.get(list);
  if (hit) return hit;
  const rows = list.map((s) => ({ ...s, shot: null }));
  previewRows.set(list, rows);
  return rows;
}

/** The page's title line: the counts, the motion design under way and the log's button. */
function StoryboardHeader(props: {
  episodeIndex: number;
  rowCount: number;
  total: number;
  framed: number;
  isPreview: boolean;
  aiCall: boolean;
  onOpenLog: () => void;
}) {
  const { episodeIndex, rowCount, total, framed, isPreview, aiCall, onOpenLog } = props;
  const logCount = useProjectLog().length;
  const motionQueue = useStudioStore((s) => s.motionQueue);
  return (
    <header className="sb-head">
      <div>
        <h2>{T.title(episodeIndex)}</h2>
        <div className="sb-sub">
          {rowCount > 0 ? (
            <>
              <span>{T.count(rowCount)}</span>
              <span>{T.total(total.toFixed(1))}</span>
              <span>{T.ratioByModel}</span>
              <span>{isPreview ? T.previewHint : T.framedHint(framed, rowCount)}</span>
            </>
          ) : (
            <span>{aiCall ? T.splitting : T.noRows}</span>
          )}
        </div>
      </div>
      <div className="sb-head-right">
        {motionQueue?.active ? (
          <span className="sb-hint" title={T.motionTitle}>
            {T.motion(motionQueue.done, motionQueue.total)}
            <button type="button" onClick={cancelMotionDesign}>
              {T.cancel}
            </button>
          </span>
        ) : null}
        <button type="button" title={T.logTitle} onClick={onOpenLog}>
          {T.log}
          {logCount > 0 ? <span className="sb-badge">{badgeCount(logCount)}</span> : null}
        </button>
      </div>
    </header>
  );
}

export function StoryboardPage({ episodeId }: StudioTabBodyProps) {
  const studio = useActiveStudio();
  // thumbnails only: a version opened to look at shows its project's pictures
  const projectDir = useAppStore((s) => shownProjectDir(s) ?? null);
  const flow = useStudioStore(selectFlow);
  const aiCall = useStudioStore((s) => s.aiCall);
  const aiResult = useStudioStore((s) => s.aiResult);
  const [chips, setChips] = useState<Chips>({ consistency: true, withAudio: false });
  const [ratioModel, setRatioModel] = useState<TextModelEntry | null>(null);
  const [logOpen, setLogOpen] = useState(false);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [castInferred, setCastInferred] = useState(false);
  const { ask, dialog: askDialog } = useAsk();
  const askRef = useRef(ask);
  askRef.current = ask;
  const [rescuing, setRescuing] = useState(false);
  const [batching, setBatching] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);

  const episode = studio.episodes.find((e) => e.id === episodeId) ?? null;
  // The repaired assets keep their identity while other parts of the record change, and the
  // settings are kept while their values are, so the cards see the same props and stay as they are.
  const assets = studio.assets;
  const range = useSame(useMemo(() => shotDurationRange(studio, flow), [studio, flow]));
  const fields = useSame(
    useMemo(
      () =>
        stepFields("storyboard", flow)
          .filter((f) => typeof f?.key === "string" && f.key)
          .map((f) => ({ key: String(f.key), label: String(f.label ?? f.key) })),
      [flow],
    ),
  );
  const firstLast = useMemo(() => videoModelFirstLast(studio, {}, null, flow), [studio, flow]);
  const preview = useMemo(() => readPreview(aiResult, episodeId), [aiResult, episodeId]);
  const stored = useMemo(
    () => (episode ? episodeShots(studio, episode.id) : []),
    [studio, episode],
  );
  const rows: ShotRow[] = preview.rows ? rowsOfPreview(preview.rows) : stored.map(storedRow);
  const hasScript = !!episode?.script;
  const refMode = studio.projectConfig.gen_mode === "ref";
  const someSelected = stored.some((s) => selected.has(s.id));
  const runSet = someSelected ? stored.filter((s) => selected.has(s.id)) : stored;
  const videoSet = refMode ? runSet : runSet.filter((s) => !!s.refs[0]);

  // The repair of shots written by earlier versions, once per mount.
  useEffect(() => {
    const s = record();
    const shots = s ? repairedShots(s) : null;
    if (shots) update(() => ({ shots }));
  }, []);

  const startSplit = useCallback(
    (model: TextModelEntry) => {
      const s = record();
      const ep = s?.episodes.find((e) => e.id === episodeId);
      if (!s || !ep?.script) return;
      const ratio = s.projectConfig.aspectRatio;
      if (BATCH_RATIOS.includes(ratio))
        void splitStoryboard(model, ratio, { episodeId, onCastInferred: setCastInferred });
      else setRatioModel(model);
    },
    [episodeId],
  );
  const splitFromButton = () => {
    const model = pickTextModel(record()?.featureModelPrefs?.storyboard);
    if (!model) return toast(T.noModel);
    startSplit(model);
  };

  const hasStored = stored.length > 0;
  useEffect(() => {
    const store = useStudioStore.getState();
    store.setMainAction(
      hasScript && hasStored
        ? {
            feature: "storyboard",
            label: T.mainAction,
            run: (m) => startSplit(m as TextModelEntry),
          }
        : null,
    );
    store.setHeadActions(
      hasStored
        ? [
            {
              key: "next-film",
              label: T.nextFilm,
              primary: true,
              onClick: () => useStudioStore.getState().setActiveTab("film"),
            },
          ]
        : [],
    );
  }, [hasScript, hasStored, startSplit]);
  useEffect(
    () => () => {
      useStudioStore.getState().setMainAction(null);
      useStudioStore.getState().setHeadActions([]);
    },
    [],
  );

  const apply = () => {
    const s = record();
    if (!s || !episode || !preview.rows) return;
    const list = preview.rows;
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
    toast(T.applied(list.length));
  };
  const discard = () => useStudioStore.getState().setAiResult(null);

  const chipsRef = useRef(chips);
  chipsRef.current = chips;
  // One stable set of card actions; each reads the record afresh.
  const live = useRef({ episodeId, rescuing, preview: preview.rows, range });
  live.current = { episodeId, rescuing, preview: preview.rows, range };
  const actions = useMemo<CardActions>(() => {
    const patchShot = (id: string, fn: (shot: Shot, s: Studio) => Partial<Shot>) =>
      update((s) => ({ shots: s.shots.map((x) => (x.id === id ? { ...x, ...fn(x, s) } : x)) }));
    const rescue = async (row: ShotRow) => {
      const { episodeId: epId, rescuing: busy, range: r } = live.current;
      if (busy) return;
      const s = record();
      const ep = s?.episodes.find((e) => e.id === epId);
      if (!s || !ep?.script) return;
      const model = pickTextModel(s.featureModelPrefs?.storyboard);
      if (!model) return toast(T.noModel);
      const context = splitContext(s, ep, s.projectConfig.aspectRatio, r);
      const skillIds = [...new Set(useStudioStore.getState().skillSel.storyboard ?? [])];
      const list = row.shot
        ? episodeShots(s, ep.id).map((x) => splitForm(s, x))
        : live.current.preview;
      if (!list) return;
      const projectId = app().activeProjectId;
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
        update((cur) => ({
          shots: rescuedStoredShots(cur, ep.id, result.lo, result.hi, result.seg),
        }));
        toast(T.rescued(shotNumber(row.no)));
      } finally {
        setRescuing(false);
      }
    };
    return {
      patch: (id, patch) => patchShot(id, () => patch),
      setCast: (id, cast) => patchShot(id, (_, s) => castPatch(s, cast)),
      addProp: (id, propId) => {
        const here = record();
        const shot = here?.shots.find((x) => x.id === id);
        if (!here || !shot || shot.propIds.includes(propId)) return;
        // a prop deleted from the library neither shows nor counts
        const live = (ids: string[]) =>
          ids.filter((p) => here.assets.props.some((x) => x.id === p));
        if (live(shot.propIds).length >= MAX_PROPS) return toast(T.propLimit);
        patchShot(id, (x) => ({ propIds: [...live(x.propIds), propId] }));
      },
      select: (id, on) =>
        setSelected((cur) => {
          const next = new Set(cur);
          if (on) next.add(id);
          else next.delete(id);
          return next;
        }),
      expand: (key) =>
        setExpanded((cur) => {
          const next = new Set(cur);
          if (next.has(key)) next.delete(key);
          else next.add(key);
          return next;
        }),
      rescue: (row) => void rescue(row),
      merge: (row, position) => {
        if (position === 0) return toast(T.mergeFirst);
        const number = shotNumber(row.no);
        if (row.shot) {
          const shotId = row.shot.id;
          const s = record();
          if (!s || !mergedStoredShots(s, live.current.episodeId ?? "", shotId)) return;
          update((cur) => ({
            shots: mergedStoredShots(cur, live.current.episodeId ?? "", shotId)!,
          }));
        } else {
          const list = live.current.preview;
          const merged = list ? mergedPreview(list, position) : null;
          if (!merged) return;
          setPreview(merged, {
            projectId: app().activeProjectId,
            episodeId: live.current.episodeId ?? null,
          });
        }
        toast(T.merged(number));
      },
      openDialog: (mode, shot) => openDialogRef.current(mode, shot),
      readLines: async (shot) => {
        const r = await readShotLines({ shotId: shot.id });
        if (r) toast(G.readQueued(shotNumber(shot.index)));
      },
      // The card may be gone (the canvas's undo, a delete): the canvas is not opened without
      // it in silence; the user may put it back, with its picture, nothing run again.
      toCanvas: async (shot) => {
        let groupId = shot.chainGroupId;
        if (!shotCardOnCanvas(shot.id)) {
          if (!(await askRef.current(G.cardGone(shotNumber(shot.index))))) return;
          groupId = placeShotCardAgain(shot.id);
        }
        if (!groupId) return;
        app().setStudioView(false);
        app().selectGroup(groupId);
      },
      motionNow: (id) => {
        const a = motionAvailability();
        if (a === "missing" || a === "disabled") return;
        patchShot(id, () => ({ motionSourceHash: "" }));
        enqueueMotionDesign([id]);
      },
    };
  }, []);

  // The shot prompt dialog: asset pictures first, and a confirmation for a frame without cast.
  const openDialog = async (mode: ShotDialogMode, shot: Shot | null) => {
    const s = record();
    if (!s) return;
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
      if (names.length > 0 && !(await ask(G.confirmNoCast(names.join("、"))))) return;
    }
    setDialog({ mode, shot });
  };
  const openDialogRef = useRef(openDialog);
  openDialogRef.current = openDialog;

  const confirmDialog = async (result: ShotDialogResult) => {
    if (!dialog) return;
    const { mode, shot } = dialog;
    const options = {
      consistency: chips.consistency,
      withAudio: chips.withAudio,
      model: result.model,
      params: result.params,
    };
    const patch = (id: string, p: Partial<Shot>) =>
      update((s) => ({ shots: s.shots.map((x) => (x.id === id ? { ...x, ...p } : x)) }));
    if (mode === "frame" && shot) {
      patch(shot.id, { framePrompt: result.prompt });
      enqueueMotionDesign([shot.id]);
      const r = await generateShotFrame({
        shotId: shot.id,
        options: { ...options, prompt: result.prompt },
      });
      if (!r) return toast(G.frameFailed);
      toast(G.frameSubmitted(shotNumber(shot.index)));
      return setDialog(null);
    }
    if (mode === "video" && shot) {
      const keep = result.promptDirty || result.forcePersist;
      patch(shot.id, {
        promptDialectId: readPromptDialect(result.model)?.id ?? "",
        ...(keep ? { videoPrompt: result.prompt } : {}),
      });
      const r = await generateShotVideo({
        shotId: shot.id,
        options: { ...options, prompt: result.prompt },
      });
      if (!r) return toast(refMode ? G.videoFailedRef : G.videoNeedsFrame);
      toast(G.videoSubmitted(shotNumber(shot.index)));
      return setDialog(null);
    }
    setDialog(null);
    if (batchRef.current) return;
    batchRef.current = true;
    setBatching(true);
    try {
      if (mode === "frameBatch") {
        const ids = runSet.map((x) => x.id);
        enqueueMotionDesign(ids);
        const out = await generateShotFrames({ shotIds: ids, options });
        toast(G.frameBatchDone(out.filter((o) => o.ok).length, ids.length));
      } else {
        const ids = videoSet.map((x) => x.id);
        const out = await generateShotVideos({ shotIds: ids, options });
        toast(G.videoBatchDone(out.filter((o) => o.ok).length, ids.length));
      }
    } finally {
      batchRef.current = false;
      setBatching(false);
    }
  };
  const batchRef = useRef(false);
  const startBatch = (mode: "frameBatch" | "videoBatch", set: Shot[]) => {
    if (batchRef.current || set.length === 0) return;
    openDialog(mode, null);
  };
  const annotate = () => {
    const s = record();
    if (!s || !episode) return;
    if (s.assets.characters.length === 0) return toast(T.noCharacters);
    const { shots, grown, cleared } = annotatedShots(s, episode.id);
    if (grown === 0) return toast(T.nothingToAnnotate);
    update(() => ({ shots }));
    toast(T.annotated(grown) + (cleared > 0 ? T.annotatedCleared(cleared) : ""));
  };
  const recompute = () => {
    const s = record();
    if (!s || !episode) return;
    const { shots, cleared } = recomputedShots(s, episode.id);
    if (cleared === 0) return toast(T.recomputeNone);
    update(() => ({ shots }));
    toast(T.recomputed(cleared));
  };

  if (!episode) return null;
  const isPreview = !!preview.rows;
  const total = rows.reduce((n, r) => n + (r.duration ?? 0), 0);
  const framed = stored.filter((s) => s.refs.length > 0 && !isUnstoredRef(s.refs[0])).length;
  const showRows = hasScript && rows.length > 0;

  return (
    <div className="sb-page">
      <StoryboardHeader
        episodeIndex={episode.index}
        rowCount={rows.length}
        total={total}
        framed={framed}
        isPreview={isPreview}
        aiCall={!!aiCall}
        onOpenLog={() => setLogOpen(true)}
      />

      {preview.failed ? <div className="sb-warn">{T.unreadable}</div> : null}

      {hasStored && !isPreview ? (
        <div className="sb-bar">
          <label title={T.selectAllTitle}>
            <input
              type="checkbox"
              checked={someSelected && selected.size >= stored.length}
              onChange={(e) =>
                setSelected(e.target.checked ? new Set(stored.map((s) => s.id)) : new Set())
              }
            />
            {T.selectAll}
            {someSelected ? ` ${T.selected(runSet.length, stored.length)}` : ""}
          </label>
          <button
            type="button"
            className={chips.consistency ? "sb-chip on" : "sb-chip"}
            title={T.chipConsistencyTitle}
            aria-pressed={chips.consistency}
            onClick={() => setChips((c) => ({ ...c, consistency: !c.consistency }))}
          >
            {T.chipConsistency}
          </button>
          <button
            type="button"
            className={chips.withAudio ? "sb-chip on" : "sb-chip"}
            title={T.chipAudioTitle}
            aria-pressed={chips.withAudio}
            onClick={() => setChips((c) => ({ ...c, withAudio: !c.withAudio }))}
          >
            {T.chipAudio}
          </button>
          <button type="button" title={T.annotateTitle} onClick={annotate}>
            {T.annotate}
          </button>
          <button type="button" title={T.recomputeTitle} onClick={recompute}>
            {T.recompute}
          </button>
          <StepDefaultsDialog
            steps={
              refMode
                ? [{ key: "video", label: "成片" }]
                : [
                    { key: "frame", label: "首帧图" },
                    { key: "video", label: "成片" },
                  ]
            }
          />
          {refMode ? null : (
            <button
              type="button"
              className="studio-btn primary"
              disabled={batching}
              onClick={() => startBatch("frameBatch", runSet)}
            >
              {batching ? G.generating : G.frameBatch(runSet.length)}
            </button>
          )}
          <button
            type="button"
            disabled={batching}
            title={
              refMode
                ? videoSet.length > 0
                  ? G.videoRef
                  : G.videoBatchNone
                : videoSet.length > 0
                  ? G.videoBatchFrames
                  : G.videoNoFrame
            }
            onClick={() => startBatch("videoBatch", videoSet)}
          >
            {G.videoBatch(videoSet.length)}
          </button>
        </div>
      ) : null}

      {!hasScript && !isPreview ? (
        <div className="sb-empty">
          <div>{T.noScript}</div>
          <div className="sb-hint">{T.noScriptHint}</div>
        </div>
      ) : hasScript && rows.length === 0 && !aiCall ? (
        <div className="sb-empty">
          <div>{T.noShots}</div>
          <div className="sb-hint">{T.noShotsHint}</div>
          <button type="button" className="studio-btn primary" onClick={splitFromButton}>
            {T.startSplit}
          </button>
          <button type="button" onClick={() => useStudioStore.getState().setActiveTab("script")}>
            {T.editScript}
          </button>
        </div>
      ) : null}

      {isPreview ? (
        <div className="sb-preview-bar">
          <span>{T.previewBar(rows.length)}</span>
          <button type="button" onClick={discard}>
            {T.discard}
          </button>
          <button type="button" className="studio-btn primary" onClick={apply}>
            {T.apply}
          </button>
          {castInferred ? <span className="sb-hint">{T.castInferred}</span> : null}
        </div>
      ) : null}

      {showRows ? (
        <div className="sb-cards">
          {rows.map((row, i) => (
            <ShotCard
              key={row.shot ? row.shot.id : `p${i}`}
              row={row}
              position={i}
              assets={assets}
              range={range}
              fields={fields}
              firstLast={firstLast}
              selected={!!row.shot && selected.has(row.shot.id)}
              expanded={expanded.has(row.shot ? row.shot.id : `p${i}`)}
              rescuing={rescuing}
              batching={batching}
              refMode={refMode}
              projectDir={projectDir}
              actions={actions}
            />
          ))}
        </div>
      ) : null}

      <BatchParamsDialog
        open={ratioModel !== null}
        title={T.ratioTitle}
        note={T.ratioNote}
        onCancel={() => setRatioModel(null)}
        onConfirm={({ ratio }) => {
          const model = ratioModel;
          setRatioModel(null);
          if (model)
            void splitStoryboard(model, ratio, { episodeId, onCastInferred: setCastInferred });
        }}
      />
      {askDialog}
      <StoryboardLogDialog
        open={logOpen}
        onClose={() => setLogOpen(false)}
        episodeId={episode.id}
        hooks={{
          onSample: () => applyMotionSample(episode.id),
          onRestore: () => restoreMotionSample(episode.id),
        }}
      />
      {dialog ? (
        <ShotPromptDialog
          mode={dialog.mode}
          shot={dialog.shot}
          studio={studio}
          opts={{ ...chips }}
          count={
            dialog.mode === "frameBatch"
              ? runSet.length
              : dialog.mode === "videoBatch"
                ? videoSet.length
                : 1
          }
          onClose={() => setDialog(null)}
          onConfirm={confirmDialog}
        />
      ) : null}
    </div>
  );
}
