// The about page's update card: the check and its answer, the download's progress, and the
// switches for prompting and the beta channel.
import { useState, type ReactNode } from "react";
import { Switch } from "../settings/Switch";
import { SETTINGS_TEXTS } from "../settings/texts";
import { reloadIntoNewPack } from "../update/download";
import { UpdateProgress } from "../update/UpdateProgress";
import { percentOf } from "../update/useUpdateRun";
import { isAutoCheckVersion, setAutoCheckVersion } from "../update/updateSettings";
import { ABOUT_TEXTS as T } from "./texts";
import type { AboutUpdate } from "./useAboutUpdate";

interface UpdateCardProps {
  update: AboutUpdate;
  /** The versions the answers are told against: the page's in use and the program's. */
  effective: string;
  shellVersion: string;
}

export function UpdateCard({ update, effective, shellVersion }: UpdateCardProps) {
  const { phase, decision, channel, busy } = update;
  const [prompting, setPrompting] = useState(isAutoCheckVersion);
  return (
    <section className="set-card about-update" data-phase={phase}>
      <div className="about-update-head">
        <h3>{T.cardUpdate}</h3>
        {decision?.kind ? (
          <span className="about-tag">
            {T.kindTag}
            {decision.kind === "shell" ? T.kindShell : T.kindPack}
          </span>
        ) : null}
        <button
          type="button"
          className="ui-btn"
          disabled={busy}
          onClick={() => void update.check(channel)}
        >
          {phase === "checking" ? T.checking : T.check}
        </button>
      </div>
      <UpdateStatus update={update} effective={effective} shellVersion={shellVersion} />
      <SwitchRow row="auto-check" label={T.autoCheck} note={T.autoCheckNote}>
        <Switch
          on={prompting}
          onToggle={() => {
            setAutoCheckVersion(!prompting);
            setPrompting(!prompting);
          }}
          title={prompting ? SETTINGS_TEXTS.switchOn : SETTINGS_TEXTS.switchOff}
        />
      </SwitchRow>
      <SwitchRow row="beta" label={T.joinBeta} note={T.joinBetaNote}>
        <Switch
          on={channel === "beta"}
          onToggle={update.toggleBeta}
          disabled={busy}
          title={channel === "beta" ? T.betaOnTip : T.betaOffTip}
        />
      </SwitchRow>
    </section>
  );
}

/** A setting of the card: its name and note, and its switch. */
function SwitchRow({
  row,
  label,
  note,
  children,
}: {
  row: string;
  label: string;
  note: string;
  children: ReactNode;
}) {
  return (
    <div className="set-row" data-row={row}>
      <span>
        {label}
        <span className="set-note about-sub">{note}</span>
      </span>
      {children}
    </div>
  );
}

/** What the last check or download came to, with the step it offers next. */
function UpdateStatus({ update, effective, shellVersion }: UpdateCardProps) {
  const { phase, decision, channel, error } = update;
  const [notesShown, setNotesShown] = useState(true);
  const notes = decision?.notes ?? "";
  const notesBlock =
    notesShown && notes ? <div className="upd-notes upd-notes-180">{notes}</div> : null;
  const notesToggle = (
    <button type="button" className="ui-btn" onClick={() => setNotesShown((v) => !v)}>
      {notesShown ? T.notesHide : T.notesShow}
    </button>
  );
  return (
    <div className="about-status">
      {phase === "checking" ? <p className="upd-accent">{T.checkingLine}</p> : null}
      {phase === "latest" ? (
        <p className="upd-muted">
          {T.latest}
          {channel === "beta" ? T.betaChannel : ""}
        </p>
      ) : null}
      {phase === "error" ? <p className="upd-error">{error || T.checkFailed}</p> : null}
      {phase === "available" && decision ? (
        <>
          <p>
            {decision.downgrade
              ? T.downgrade(decision.resources?.version ?? "", effective)
              : T.available(decision.resources?.version ?? "", effective)}
          </p>
          {notesBlock}
          <div className="upd-footer">
            {notesToggle}
            <button type="button" className="ui-btn ui-btn-primary" onClick={update.installPack}>
              {decision.downgrade ? T.restore : T.downloadUpdate}
            </button>
          </div>
        </>
      ) : null}
      {phase === "shell" && decision ? (
        <>
          <p>
            {decision.reason === "minShell"
              ? T.minShell(decision.resources?.minShell ?? "", shellVersion)
              : T.newShell(decision.shell?.version ?? "", shellVersion)}
            {T.shellSuffix}
          </p>
          {notesBlock}
          <p className="upd-muted">{T.shellHint}</p>
          {error ? <p className="upd-error">{error}</p> : null}
          <div className="upd-footer">
            {notesToggle}
            <button type="button" className="ui-btn ui-btn-primary" onClick={update.installShell}>
              {T.downloadInstall}
            </button>
          </div>
        </>
      ) : null}
      {phase === "downloading" ? (
        <UpdateProgress
          percent={percentOf(update.progress)}
          shellKind={decision?.kind === "shell"}
        />
      ) : null}
      {phase === "launched" ? <p className="upd-success">{T.launched}</p> : null}
      {phase === "done" ? (
        <>
          <p className="upd-success">{T.done(decision?.resources?.version ?? "")}</p>
          <div className="upd-footer">
            <button
              type="button"
              className="ui-btn ui-btn-primary"
              onClick={() => void reloadIntoNewPack()}
            >
              {T.restartNow}
            </button>
          </div>
        </>
      ) : null}
    </div>
  );
}
