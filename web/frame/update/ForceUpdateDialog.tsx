import { useEffect, useState } from "react";
import { useFrameHost } from "../frameHost";
import { Modal } from "../shells/Modal";
import { decisionOf, targetVersion } from "./decision";
import { shellInstallerUrl } from "./download";
import { getShellVersion } from "./shellVersion";
import { UPDATE_TEXTS } from "./texts";
import { UpdateActionButton } from "./UpdateActionButton";
import { UpdateProgress } from "./UpdateProgress";
import { useUpdateRun } from "./useUpdateRun";
import { effectiveVersion } from "./versions";
import "./update.css";
import { LAYERS } from "../shells/layers";

export function ForceUpdateDialog() {
  const record = useFrameHost((s) => s.forceUpdate);
  const decision = decisionOf(record);
  const run = useUpdateRun(decision);
  // A record the user stepped away from after a failure; a later check stores a new record.
  const [setAside, setSetAside] = useState<unknown>(null);
  const shown = !!decision && setAside !== record;

  useEffect(() => {
    if (!shown) return;
    const swallow = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    document.addEventListener("keydown", swallow, true);
    return () => document.removeEventListener("keydown", swallow, true);
  }, [shown]);

  if (!shown || !decision) return null;
  const shellKind = decision.kind === "shell";
  const target = targetVersion(decision);
  const current = effectiveVersion(record?.resVersion ?? "");
  const noInstaller = shellKind && !shellInstallerUrl(decision.shell);
  const { phase } = run;

  const primary = (
    <UpdateActionButton
      phase={phase}
      onStart={run.start}
      busyLabel={UPDATE_TEXTS.forceDownloading}
      startLabel={UPDATE_TEXTS.updateNow}
    />
  );

  return (
    <Modal
      onClose={() => {}}
      hideClose
      width={480}
      zIndex={LAYERS.forceUpdate}
      title={UPDATE_TEXTS.forceTitle}
      panelClassName="upd-force"
      footer={
        <div className="upd-footer">
          {phase === "error" ? (
            <button type="button" className="ui-btn" onClick={() => setSetAside(record)}>
              {UPDATE_TEXTS.forceLater}
            </button>
          ) : null}
          {primary}
        </div>
      }
    >
      <div className="upd-body">
        <p>
          {UPDATE_TEXTS.forceCurrent(current)}
          {target ? UPDATE_TEXTS.forceTarget(target) : ""}
          {UPDATE_TEXTS.forceContinue}
        </p>
        <p className="upd-muted">{shellKind ? UPDATE_TEXTS.kindShell : UPDATE_TEXTS.kindPack}</p>
        {shellKind && decision.reason === "minShell" ? (
          <p>{UPDATE_TEXTS.minShellLine(decision.resources?.minShell ?? "", getShellVersion())}</p>
        ) : null}
        {decision.notes ? <div className="upd-notes upd-notes-180">{decision.notes}</div> : null}
        {phase === "downloading" ? (
          <UpdateProgress percent={run.percent} shellKind={shellKind} />
        ) : null}
        {phase === "done" ? <p className="upd-success">{UPDATE_TEXTS.forceDone}</p> : null}
        {phase === "launched" ? <p className="upd-success">{UPDATE_TEXTS.launched}</p> : null}
        {phase === "error" ? (
          <p className="upd-error">{run.error || UPDATE_TEXTS.forceFailed}</p>
        ) : null}
        {shellKind && phase === "idle" ? (
          <p className="upd-muted">{UPDATE_TEXTS.forceShellHint}</p>
        ) : null}
        {noInstaller ? <p className="upd-error">{UPDATE_TEXTS.noShellUrlWarning}</p> : null}
      </div>
    </Modal>
  );
}
