import { useCallback, useEffect, useRef, useState } from "react";
import { LinkRows } from "../settings/LinkRows";
import { frameHost } from "../frameHost";
import { BUILD_NUMBER, BUILD_TIME } from "../buildInfo";
import { MAKER_LINKS } from "../settings/links";
import { copyToClipboard } from "../settings/clipboard";
import { Switch } from "../settings/Switch";
import { SETTINGS_TEXTS } from "../settings/texts";
import { checkAppVersion, getResourcesVersion } from "../update/checkVersion";
import { decideUpdate, type UpdateDecision } from "../update/decision";
import {
  installResourcePack,
  installShellUpdate,
  reloadIntoNewPack,
  shellInstallerUrl,
} from "../update/download";
import { UpdateProgress } from "../update/UpdateProgress";
import { percentOf } from "../update/useUpdateRun";
import {
  getUpdateChannel,
  isAutoCheckVersion,
  setAutoCheckVersion,
  setUpdateChannel,
  type UpdateChannel,
} from "../update/updateSettings";
import { getShellVersion } from "../update/shellVersion";
import { effectiveVersion } from "../update/versions";
import { ABOUT_LINKS, diagnosticsText, formatBuildTime, readRuntimeInfo } from "./aboutInfo";
import { LicenceNotices } from "./LicenceNotices";
import logoWhite from "./logoWhite.svg";
import { ABOUT_TEXTS as T } from "./texts";
import "./about.css";

type Phase =
  "checking" | "latest" | "available" | "shell" | "error" | "downloading" | "done" | "launched";

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Takes the next turn; the answer tells whether that turn is still the latest one. */
function takeTurn(counter: { current: number }): () => boolean {
  const mine = ++counter.current;
  return () => counter.current === mine;
}

export function AboutPage() {
  const [pack, setPack] = useState("");
  const [phase, setPhase] = useState<Phase>("checking");
  const [decision, setDecision] = useState<UpdateDecision | null>(null);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState("");
  const [notesShown, setNotesShown] = useState(true);
  const [techShown, setTechShown] = useState(false);
  const [copied, setCopied] = useState(false);
  const [prompting, setPrompting] = useState(isAutoCheckVersion);
  const [channel, setChannel] = useState<UpdateChannel>(getUpdateChannel);

  const effective = effectiveVersion(pack);
  const shellVersion = getShellVersion();
  const buildTime = formatBuildTime(BUILD_TIME);
  const runtime = readRuntimeInfo();

  // Every check and download takes a new number; only the latest one shows its result, so an
  // older check (or a download a check replaced) can never overwrite a newer answer.
  const latest = useRef(0);

  const check = useCallback(async (on: UpdateChannel) => {
    const current = takeTurn(latest);
    setError("");
    setPhase("checking");
    try {
      const [resVersion, data] = await Promise.all([getResourcesVersion(), checkAppVersion(on)]);
      if (!current()) return;
      setPack(resVersion);
      const update = decideUpdate(data, { resourcesVersion: resVersion });
      setDecision(update);
      const store = frameHost().getState();
      if (update.force && update.kind) store.setForceUpdate({ update, data, resVersion });
      else store.setPendingUpdate(update.kind ? { update, resVersion } : null);
      setPhase(
        update.kind === "resources" ? "available" : update.kind === "shell" ? "shell" : "latest",
      );
    } catch (e) {
      if (!current()) return;
      setError(messageOf(e));
      setPhase("error");
    }
  }, []);

  useEffect(() => {
    void check(getUpdateChannel());
  }, [check]);

  // One download at a time shows its progress and result, unless a later one took over.
  const runDownload = (
    start: (onProgress: (f: number) => void) => Promise<unknown>,
    donePhase: "done" | "launched",
  ) => {
    const current = takeTurn(latest);
    setError("");
    setProgress(0);
    setPhase("downloading");
    start((f) => {
      if (current()) setProgress(f);
    }).then(
      () => {
        if (current()) setPhase(donePhase);
      },
      (e: unknown) => {
        if (!current()) return;
        setError(messageOf(e));
        setPhase("error");
      },
    );
  };

  const installPack = () => {
    const entry = decision?.resources;
    if (!entry?.version || !entry.url) return;
    const { version, url, sha256, size } = entry;
    runDownload(
      (onProgress) => installResourcePack({ version, url, sha256, size, onProgress }),
      "done",
    );
  };

  const installShell = () => {
    const entry = decision?.shell;
    const url = shellInstallerUrl(entry);
    if (!url || !entry?.version) {
      setError(T.noInstaller(MAKER_LINKS.site));
      setPhase("shell");
      return;
    }
    const { version, sha256, size } = entry;
    runDownload(
      (onProgress) => installShellUpdate({ version, url, sha256, size, onProgress }),
      "launched",
    );
  };

  // While checking or downloading neither a new check nor a change of channel can start.
  const busy = phase === "checking" || phase === "downloading";

  const copyDiagnostics = async () => {
    const text = diagnosticsText({
      effective,
      shell: shellVersion,
      beta: channel === "beta",
      buildTime,
      pack,
      ...runtime,
    });
    if (await copyToClipboard(text)) {
      setCopied(true);
      setTimeout(() => setCopied(false), 1500);
    }
  };

  const toggleBeta = () => {
    if (busy) return;
    const next: UpdateChannel = channel === "beta" ? "stable" : "beta";
    setUpdateChannel(next);
    setChannel(next);
    void check(next);
  };

  const notes = decision?.notes ?? "";
  const notesBlock =
    notesShown && notes ? <div className="upd-notes upd-notes-180">{notes}</div> : null;
  const notesToggle = (
    <button type="button" className="ui-btn" onClick={() => setNotesShown((v) => !v)}>
      {notesShown ? T.notesHide : T.notesShow}
    </button>
  );
  const percent = percentOf(progress);

  return (
    <div className="set-page about-page">
      <div className="about-head">
        <img src={logoWhite} alt="Kelbo" height={32} />
        <span>{T.slogan}</span>
      </div>

      <section className="set-card">
        <h3>{T.cardVersion}</h3>
        <div className="set-row">
          <span>{T.rowVersion}</span>
          <span className="set-row-end">
            <span className="about-version">v{effective}</span>
            <span className={`about-tag${channel === "beta" ? " warn" : ""}`}>
              {channel === "beta" ? T.beta : T.stable}
            </span>
            <button type="button" className="ui-btn" onClick={() => void copyDiagnostics()}>
              {copied ? T.copied : T.copyDiag}
            </button>
          </span>
        </div>
        <button
          type="button"
          className="ui-btn about-tech-toggle"
          onClick={() => setTechShown((v) => !v)}
        >
          {techShown ? `${T.techHide} ⌃` : `${T.techShow} ⌄`}
        </button>
        {techShown ? (
          <div className="about-tech">
            {(
              [
                [T.client, `v${shellVersion}`],
                [T.buildNumber, BUILD_NUMBER],
                [T.buildTime, buildTime],
                [T.pack, pack || T.builtIn],
                [T.webview, runtime.webview],
                [T.system, runtime.system],
              ] as const
            ).map(([label, value]) => (
              <div className="set-row" key={label} data-tech={label}>
                <span>{label}</span>
                <span className="set-mono">{value}</span>
              </div>
            ))}
          </div>
        ) : null}
      </section>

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
            onClick={() => void check(channel)}
          >
            {phase === "checking" ? T.checking : T.check}
          </button>
        </div>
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
                <button type="button" className="ui-btn ui-btn-primary" onClick={installPack}>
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
                <button type="button" className="ui-btn ui-btn-primary" onClick={installShell}>
                  {T.downloadInstall}
                </button>
              </div>
            </>
          ) : null}
          {phase === "downloading" ? (
            <UpdateProgress percent={percent} shellKind={decision?.kind === "shell"} />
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
        <div className="set-row" data-row="auto-check">
          <span>
            {T.autoCheck}
            <span className="set-note about-sub">{T.autoCheckNote}</span>
          </span>
          <Switch
            on={prompting}
            onToggle={() => {
              setAutoCheckVersion(!prompting);
              setPrompting(!prompting);
            }}
            title={prompting ? SETTINGS_TEXTS.switchOn : SETTINGS_TEXTS.switchOff}
          />
        </div>
        <div className="set-row" data-row="beta">
          <span>
            {T.joinBeta}
            <span className="set-note about-sub">{T.joinBetaNote}</span>
          </span>
          <Switch
            on={channel === "beta"}
            onToggle={toggleBeta}
            disabled={busy}
            title={channel === "beta" ? T.betaOnTip : T.betaOffTip}
          />
        </div>
      </section>

      <AboutFoot />
    </div>
  );
}

/** The page's last cards: its links, and the licences of the code it carries. */
function AboutFoot() {
  return (
    <>
      <section className="set-card">
        <h3>{T.cardLinks}</h3>
        <LinkRows links={ABOUT_LINKS} />
      </section>
      <LicenceNotices />
    </>
  );
}
