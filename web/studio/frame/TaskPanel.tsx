import { useEffect, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { viewingOnly } from "../../canvas/model/canvasChange";
import { cancelStudioFeature } from "../ai/studioAi";
import { elapsedClock, isEpisodeTask, taskTitle } from "../model/studioTabs";
import { useStudioStore, type AiCall } from "../studioStore";
import { FRAME_TEXTS as T } from "./frameTexts";
import { useActiveStudio } from "./useActiveStudio";

const REDRAW_MS = 500;

function Waiting({ startedAt }: { startedAt: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), REDRAW_MS);
    return () => clearInterval(timer);
  }, []);
  return <div className="studio-waiting">{T.waiting(elapsedClock(startedAt, now))}</div>;
}

function RunningCall({ call, episodeIndex }: { call: AiCall; episodeIndex: number | null }) {
  const perEpisode = isEpisodeTask(call.feature);
  const title =
    taskTitle(call.feature) +
    (perEpisode && episodeIndex !== null ? T.ofEpisode(episodeIndex) : "");
  const staged = call.staged && call.steps.length > 0;
  const percent = staged ? Math.round(((call.stepIndex + 1) / call.steps.length) * 100) : 0;
  return (
    <div className="studio-task">
      <div className="studio-task-title">
        {title}
        {staged ? <span className="studio-task-pct">{`${percent}%`}</span> : null}
      </div>
      {staged ? (
        <>
          <div className="studio-bar">
            <div className="studio-bar-fill" style={{ width: `${percent}%` }} />
          </div>
          <ol className="studio-task-steps">
            {call.steps.map((label, i) => (
              <li
                key={i}
                className={i < call.stepIndex ? "done" : i === call.stepIndex ? "current" : ""}
              >
                {label}
              </li>
            ))}
          </ol>
        </>
      ) : (
        <div className="studio-bar indeterminate">
          <div className="studio-bar-fill" />
        </div>
      )}
      <Waiting startedAt={call.startedAt} />
      <button
        type="button"
        className="studio-btn studio-cancel"
        title={call.cloud ? T.giveUpTip : T.cancelTip}
        onClick={cancelStudioFeature}
      >
        {call.cloud ? T.giveUp : T.cancel}
      </button>
    </div>
  );
}

/** The task panel on the right: the running AI call with its progress and cancel, and the episode at a glance. */
export function TaskPanel({ forceExpanded = false }: { forceExpanded?: boolean }) {
  const studio = useActiveStudio();
  const collapsed = useStudioStore((s) => s.assistantCollapsed);
  const aiCall = useStudioStore((s) => s.aiCall);
  const activeTab = useStudioStore((s) => s.activeTab);
  const currentId = useStudioStore((s) => s.currentEpisodeId);
  const toggle = useStudioStore((s) => s.toggleAssistant);
  const viewOnly = useAppStore((s) => viewingOnly(s));
  const running = aiCall?.status === "running";
  const episode = studio.episodes.find((e) => e.id === currentId) ?? null;
  if (collapsed && !running && !forceExpanded) {
    return (
      <div className="studio-panel folded" title={T.unfold} onClick={toggle}>
        <span className="studio-panel-rail">{T.panelTitle}</span>
      </div>
    );
  }
  const glance = episode && (activeTab === "script" || activeTab === "storyboard");
  return (
    <div className="studio-panel">
      <div className="studio-panel-head">
        <span>{T.panelTitle}</span>
        {running ? <span className="studio-badge">{T.inProgress}</span> : null}
        {forceExpanded ? null : (
          <button
            type="button"
            className="studio-btn studio-fold"
            title={T.fold}
            onClick={() => useStudioStore.getState().setAssistantCollapsed(true)}
          >
            ›
          </button>
        )}
      </div>
      {running ? (
        <RunningCall call={aiCall} episodeIndex={episode ? episode.index : null} />
      ) : (
        <div className="studio-empty">
          <div>{T.idle}</div>
          <div className="studio-hint">{viewOnly ? T.idleHintReadOnly : T.idleHint}</div>
        </div>
      )}
      {glance ? (
        <div className="studio-glance">
          <div className="studio-glance-head">{T.glance}</div>
          <dl>
            <dt>{T.scenes}</dt>
            <dd data-figure="scenes">{episode.script.split("【场景").length - 1}</dd>
            <dt>{T.chars}</dt>
            <dd data-figure="chars">{episode.script.length}</dd>
            <dt>{T.shots}</dt>
            <dd data-figure="shots">
              {studio.shots.filter((s) => s.episodeId === episode.id).length}
            </dd>
          </dl>
        </div>
      ) : null}
    </div>
  );
}
