// The drawer of the studio's AI calls for this project, and one call's detail with its request
// and reply. The log lives in memory only.
import { useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { copyText } from "../../canvas/nodes/NodeToolbarRules";
import { DialogBox } from "../../frame/shells/DialogBox";
import { DialogLayer } from "../../frame/shells/DialogLayer";
import { LAYERS } from "../../frame/shells/layers";
import { Modal } from "../../frame/shells/Modal";
import { useStudioStore, type DebugLogEntry } from "../studioStore";
import { clockText, LONG_CONTEXT, msText } from "./storyboardActions";
import { FEATURE_LOG_LABELS, LOG_TEXTS as T } from "./storyboardTexts";

export interface StoryboardLogHooks {
  /** The debug section's two buttons; absent while motion design is not built in. */
  onSample?: () => void;
  onRestore?: () => void;
}

const entryName = (e: DebugLogEntry) =>
  e.stageLabel ||
  (Object.prototype.hasOwnProperty.call(FEATURE_LOG_LABELS, e.feature)
    ? FEATURE_LOG_LABELS[e.feature]
    : e.feature);

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function useProjectLog(): DebugLogEntry[] {
  const projectId = useAppStore((s) => s.activeProjectId);
  const log = useStudioStore((s) => s.debugLog);
  return log.filter((e) => e.projectId === projectId);
}

export function StoryboardLogDialog({
  open,
  onClose,
  hooks = {},
}: {
  open: boolean;
  onClose: () => void;
  episodeId?: string;
  hooks?: StoryboardLogHooks;
}) {
  const entries = useProjectLog();
  const enabled = useStudioStore((s) => s.debugLogEnabled);
  const [detail, setDetail] = useState<DebugLogEntry | null>(null);
  if (!open) return null;
  const newest = [...entries].reverse();
  return (
    <DialogLayer
      className="sb-log-mask"
      level={LAYERS.raisedDialog}
      portal={false}
      onBackdropClick={onClose}
    >
      <DialogBox as="aside" className="sb-log" label={T.head(entries.length)}>
        <header className="sb-log-head">
          <span>{T.head(entries.length)}</span>
          <label title={T.recordTitle}>
            <input
              type="checkbox"
              checked={enabled}
              onChange={(e) => useStudioStore.getState().setDebugLogEnabled(e.target.checked)}
            />
            {T.record}
          </label>
        </header>
        {newest.length === 0 ? (
          <div className="sb-log-empty">
            <div>{enabled ? T.empty : T.off}</div>
            <div>{T.emptyHint}</div>
          </div>
        ) : (
          <ul className="sb-log-list">
            {newest.map((e, i) => (
              <li key={`${e.ts}-${i}`}>
                <LogRow entry={e} onOpen={() => setDetail(e)} />
              </li>
            ))}
          </ul>
        )}
        {hooks.onSample || hooks.onRestore ? (
          <details className="sb-log-debug">
            <summary>{T.debug}</summary>
            <button type="button" onClick={hooks.onSample}>
              {T.sample}
            </button>
            <button type="button" onClick={hooks.onRestore}>
              {T.restore}
            </button>
            <div className="sb-hint">{T.debugHint}</div>
          </details>
        ) : null}
      </DialogBox>
      {detail ? <LogEntryDialog entry={detail} onClose={() => setDetail(null)} /> : null}
    </DialogLayer>
  );
}

function LogRow({ entry: e, onOpen }: { entry: DebugLogEntry; onOpen: () => void }) {
  if (e.kind === "summary") {
    const text =
      typeof e.summaryText === "string" && e.summaryText
        ? e.summaryText
        : T.summary(num(e.okCount), num(e.failCount), num(e.retryCount), msText(num(e.ms)));
    return <div className="sb-log-summary">{text}</div>;
  }
  if (e.kind === "skipped" || e.skipped === true)
    return (
      <div className="sb-log-skip">
        ⊘ {entryName(e)} <span className="sb-tag">{T.skipped}</span> {clockText(e.ts)}{" "}
        {String(e.skipReason ?? "")}
      </div>
    );
  return (
    <button type="button" className="sb-log-row" onClick={onOpen}>
      <span>{e.ok ? "✓" : "✗"}</span> <span>{entryName(e)}</span>
      {e.attempt > 1 ? <span className="sb-tag">{T.retry}</span> : null}
      {e.rescue ? <span className="sb-tag">{T.rescue}</span> : null} <span>{clockText(e.ts)}</span>
      <div className="sb-log-stats">
        {T.stats(`${e.provider}/${e.modelId}`, e.ctxChars, num(e.respChars), msText(num(e.ms)))}
      </div>
      {e.ctxChars > LONG_CONTEXT ? <div className="sb-warn">{T.long}</div> : null}
      {e.rescue ? <div>{T.rescueNos(e.rescueNos.join("、"))}</div> : null}
      {!e.ok && e.error ? <div className="sb-warn">{e.error}</div> : null}
    </button>
  );
}

function LogEntryDialog({ entry: e, onClose }: { entry: DebugLogEntry; onClose: () => void }) {
  const toast = useAppStore((s) => s.showToast);
  const copy = async (text: string) => toast((await copyText(text)) ? T.copied : T.copyFailed);
  const reply = typeof e.respText === "string" ? e.respText : "";
  const first =
    (e.ok ? T.ok : T.failed) +
    ` · ${e.provider}/${e.modelId}` +
    T.skills(e.skillIds.map(String).join(", ")) +
    (e.attempt > 1 ? T.attempt(e.attempt) : "") +
    (e.rescue ? T.rescueLine(e.rescueNos.join("、")) : "") +
    T.took(msText(num(e.ms)));
  return (
    <Modal
      width={720}
      zIndex={LAYERS.question}
      title={`${entryName(e)} · ${clockText(e.ts)}`}
      onClose={onClose}
    >
      <div className="sb-entry">
        <div>{first}</div>
        {!e.ok ? <div className="sb-warn">{e.error || T.callFailed}</div> : null}
        <section>
          <header>
            {T.request(e.ctxChars)}
            {e.ctxChars > LONG_CONTEXT ? T.requestLong : ""}
            <button type="button" onClick={() => void copy(e.reqText)}>
              {T.copy}
            </button>
          </header>
          <pre>{e.reqText}</pre>
        </section>
        <section>
          <header>
            {T.reply(reply.length)}
            <button
              type="button"
              disabled={!reply}
              title={reply ? undefined : T.noReplyToCopy}
              onClick={() => void copy(reply)}
            >
              {T.copy}
            </button>
          </header>
          <pre>{reply || T.noReply}</pre>
        </section>
      </div>
    </Modal>
  );
}
