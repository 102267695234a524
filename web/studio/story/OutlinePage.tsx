// The outline tab: the outline with its cast, or the episode plan; it leads on to the first script.
import { useCallback, useEffect, useRef, useState } from "react";
import { REASON_TEXTS } from "../../frame/frameTexts";
import { firstReason, ReasonButton } from "../../frame/ReasonButton";
import { messageOf } from "../../frame/messageOf";
import { useAppStore } from "../../canvas/model/appStore";
import { useActiveStudio } from "../frame/useActiveStudio";
import { useHeadCommands } from "../frame/studioCommands";
import { useStudioStore } from "../studioStore";
import { pickTextModel } from "../textModels";
import { BrandLoader } from "./BrandLoader";
import {
  applyEpisodePlan,
  applyScriptReply,
  requestEpisodePlan,
  startEpisodePlan,
} from "./episodeActions";
import { dropKeptReply, useKeptReply } from "../model/keptReplies";
import { activeStudioRecord } from "../model/openStudio";
import { PLAN_HEAD, type PlanContext } from "./outlineCommands";
import { CastList, OutlinePanel } from "./OutlinePanel";
import { EPISODE_STEPS, EPISODE_TEXTS as T, EPISODES_PER_PAGE, SCRIPT_STEPS } from "./storyTexts";
import { useAsk } from "./useAsk";

const toast = (text: string) => useAppStore.getState().showToast(text);

function takePlan(text: string): boolean {
  try {
    applyEpisodePlan(text);
    return true;
  } catch (e) {
    console.warn(T.warn, messageOf(e, String(e)), text);
    toast(T.unreadable);
    return false;
  }
}

export function OutlinePage() {
  const aiCall = useStudioStore((s) => s.aiCall);
  const aiResult = useStudioStore((s) => s.aiResult);
  const [view, setView] = useState<"outline" | "episodes">("outline");
  const [planning, setPlanning] = useState(false);
  const [scriptFor, setScriptFor] = useState<string | null>(null);
  const taken = useRef<unknown>(null);
  const running = aiCall !== null;

  // The plan waits in the record until this page takes it, also when it landed while another
  // page was shown or before a restart: taken, it opens the episodes.
  const keptPlan = useKeptReply("episodes");
  useEffect(() => {
    if (keptPlan === null) return;
    dropKeptReply("episodes");
    if (useStudioStore.getState().aiResult?.feature === "episodes")
      useStudioStore.getState().setAiResult(null);
    if (takePlan(keptPlan)) setView("episodes");
    setPlanning(false);
  }, [keptPlan]);

  useEffect(() => {
    if (!aiResult || taken.current === aiResult) return;
    if (scriptFor && aiResult.feature === "script") {
      taken.current = aiResult;
      try {
        applyScriptReply(aiResult.text, scriptFor);
        useStudioStore.getState().setActiveTab("script");
      } catch (e) {
        console.warn(T.scriptWarn, messageOf(e, String(e)), aiResult.text);
        toast(T.scriptUnreadable);
      }
      setScriptFor(null);
      useStudioStore.getState().setAiResult(null);
    }
  }, [aiResult, scriptFor]);

  // A failed or cancelled call leaves no result: the wait ends with it.
  useEffect(() => {
    if (running) return;
    if (planning && keptPlan === null) setPlanning(false);
    if (scriptFor && aiResult?.feature !== "script") setScriptFor(null);
  }, [running, planning, scriptFor, aiResult, keptPlan]);

  const onNextStage = useCallback(() => {
    if (useStudioStore.getState().aiCall) return;
    if ((activeStudioRecord()?.episodes.length ?? 0) > 0) return setView("episodes");
    if (startEpisodePlan(toast)) setPlanning(true);
  }, []);

  const waiting = planning || scriptFor !== null;
  const plan: PlanContext | null =
    view === "episodes" && !waiting
      ? { running, back: () => setView("outline"), waitFor: setScriptFor }
      : null;
  useHeadCommands(PLAN_HEAD, plan, [view, waiting, running]);

  if (planning) return <BrandLoader steps={EPISODE_STEPS} tip={T.planTip} />;
  if (scriptFor) return <BrandLoader steps={SCRIPT_STEPS} tip={T.scriptTip} />;
  if (view === "episodes") return <EpisodePlanner />;
  return (
    <div className="story-outline-page">
      <div className={`story-outline-col${aiCall?.feature === "outline" ? " generating" : ""}`}>
        <OutlinePanel onNextStage={onNextStage} />
      </div>
      <CastList />
    </div>
  );
}

function EpisodePlanner() {
  const studio = useActiveStudio();
  const aiCall = useStudioStore((s) => s.aiCall);
  const [page, setPage] = useState(1);
  const { ask, dialog } = useAsk();
  const episodes = studio.episodes;
  const hasOutline = studio.outline.text.trim() !== "";
  const pages = Math.max(1, Math.ceil(episodes.length / EPISODES_PER_PAGE));

  const [seenCount, setSeenCount] = useState(episodes.length);
  if (seenCount !== episodes.length) {
    setSeenCount(episodes.length);
    setPage(1);
  }
  const shown = Math.min(page, pages);

  const plan = async () => {
    const record = activeStudioRecord();
    if (!record) return;
    const model = pickTextModel(record.featureModelPrefs?.episodes);
    if (!model) return toast(T.noModel);
    if (!(record.projectConfig.episodeCount >= 1)) return toast(T.countLow);
    if (!record.outline.text.trim()) return toast(T.noOutlinePlanner);
    if (
      (record.episodes.some((e) => e.script) || record.shots.length > 0) &&
      !(await ask(T.replan))
    )
      return;
    requestEpisodePlan(record, model);
  };

  const edit = (id: string, patch: { title?: string; synopsis?: string }) =>
    useAppStore.getState().updateStudio((s) => ({
      episodes: s.episodes.map((e) => (e.id === id ? { ...e, ...patch } : e)),
    }));

  return (
    <div className="story-planner">
      <div className="wiz-title-row">
        <h3>
          {T.title}
          {episodes.length ? <span> {T.count(episodes.length)}</span> : null}
        </h3>
        <ReasonButton
          className="ui-btn ui-btn-primary"
          reason={firstReason(
            [aiCall !== null, REASON_TEXTS.aiBusy],
            [!hasOutline, T.plannerNoOutline],
          )}
          onClick={() => void plan()}
        >
          {episodes.length ? T.replanButton : T.plan}
        </ReasonButton>
      </div>
      {!hasOutline ? <div className="wiz-hint">{T.plannerNoOutline}</div> : null}
      {hasOutline && episodes.length === 0 && !aiCall ? (
        studio.projectConfig.episodeCount > 0 ? (
          <div className="wiz-hint">{T.plannerHint}</div>
        ) : (
          <div className="wiz-hint">
            {T.countCleared}
            <button
              type="button"
              className="ui-btn"
              onClick={() => {
                useStudioStore.getState().setActiveTab("creative");
                useAppStore.getState().updateStudio(() => ({ creativeStep: 0 }));
              }}
            >
              {T.toCreative}
            </button>
          </div>
        )
      ) : null}
      {episodes.slice((shown - 1) * EPISODES_PER_PAGE, shown * EPISODES_PER_PAGE).map((e) => (
        <div className="story-episode" key={e.id}>
          <span className="story-episode-no">{String(e.index).padStart(2, "0")}</span>
          <input
            aria-label={`第 ${e.index} 集标题`}
            value={e.title}
            onChange={(ev) => edit(e.id, { title: ev.target.value })}
          />
          <textarea
            aria-label={`第 ${e.index} 集梗概`}
            rows={4}
            placeholder={T.synopsisPlaceholder}
            value={e.synopsis}
            onChange={(ev) => edit(e.id, { synopsis: ev.target.value })}
          />
        </div>
      ))}
      {pages > 1 ? (
        <div className="story-pager">
          <span>{T.pager(episodes.length, EPISODES_PER_PAGE)}</span>
          <button
            type="button"
            disabled={shown <= 1}
            title={shown <= 1 ? T.firstPage : undefined}
            onClick={() => setPage(shown - 1)}
          >
            ‹
          </button>
          {Array.from({ length: pages }, (_, i) => (
            <button
              type="button"
              key={i}
              className={i + 1 === shown ? "on" : ""}
              aria-current={i + 1 === shown ? "page" : undefined}
              onClick={() => setPage(i + 1)}
            >
              {i + 1}
            </button>
          ))}
          <button
            type="button"
            disabled={shown >= pages}
            title={shown >= pages ? T.lastPage : undefined}
            onClick={() => setPage(shown + 1)}
          >
            ›
          </button>
        </div>
      ) : null}
      {dialog}
    </div>
  );
}
