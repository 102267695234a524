import { useFrameHost } from "../frameHost";
import { decisionOf, targetVersion } from "./decision";
import { shellInstallerUrl } from "./download";
import { UPDATE_TEXTS } from "./texts";
import { UpdateActionButton } from "./UpdateActionButton";
import { UpdateProgress } from "./UpdateProgress";
import { snoozeUpdate } from "./updateSettings";
import { useUpdateRun } from "./useUpdateRun";
import "./update.css";

export function UpdateToast({ onClose }: { onClose: () => void }) {
  const record = useFrameHost((s) => s.pendingUpdate);
  const decision = decisionOf(record);
  const run = useUpdateRun(decision);
  if (!decision) return null;
  const shellKind = decision.kind === "shell";
  const downgrade = !!decision.downgrade;
  const target = targetVersion(decision);
  const { phase } = run;
  const snooze = () => {
    snoozeUpdate(target, 24);
    onClose();
  };
  const message = downgrade
    ? UPDATE_TEXTS.toastDowngrade
    : shellKind
      ? UPDATE_TEXTS.toastShell
      : UPDATE_TEXTS.toastPack;

  return (
    <div className="upd-toast" role="status" aria-label={UPDATE_TEXTS.toastLabel}>
      <div className="upd-toast-head">
        <span className="upd-toast-title">
          {downgrade ? UPDATE_TEXTS.toastRolledBack(target) : UPDATE_TEXTS.toastNew(target)}
        </span>
        <button type="button" className="icon-btn" title={UPDATE_TEXTS.snooze} onClick={snooze}>
          ✕
        </button>
      </div>
      <div className="upd-toast-message">{message}</div>
      {decision.notes ? <div className="upd-notes upd-notes-84">{decision.notes}</div> : null}
      {phase === "downloading" ? (
        <UpdateProgress percent={run.percent} shellKind={shellKind} />
      ) : null}
      {phase === "done" ? <div className="upd-success">{UPDATE_TEXTS.toastDone}</div> : null}
      {phase === "launched" ? <div className="upd-success">{UPDATE_TEXTS.launched}</div> : null}
      {phase === "error" ? (
        <div className="upd-error">{run.error || UPDATE_TEXTS.toastFailed}</div>
      ) : null}
      {shellKind && phase === "idle" ? (
        <div className="upd-muted">{UPDATE_TEXTS.toastShellHint}</div>
      ) : null}
      {shellKind && !shellInstallerUrl(decision.shell) ? (
        <div className="upd-error">{UPDATE_TEXTS.noShellUrlWarning}</div>
      ) : null}
      <div className="upd-footer">
        <button type="button" className="ui-btn" onClick={snooze}>
          {UPDATE_TEXTS.snooze}
        </button>
        <UpdateActionButton
          phase={phase}
          onStart={run.start}
          busyLabel={UPDATE_TEXTS.toastUpdating}
          startLabel={downgrade ? UPDATE_TEXTS.restore : UPDATE_TEXTS.updateNow}
        />
      </div>
    </div>
  );
}
