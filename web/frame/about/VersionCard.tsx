// The about page's version card: the version in use and its channel, the diagnostics to copy,
// and the technical details behind a toggle.
import { useEffect, useRef, useState } from "react";
import { BUILD_NUMBER } from "../buildInfo";
import { copyToClipboard } from "../settings/clipboard";
import type { UpdateChannel } from "../update/updateSettings";
import { diagnosticsText, type readRuntimeInfo } from "./aboutInfo";
import { ABOUT_TEXTS as T } from "./texts";

const COPIED_MS = 1500;

export function VersionCard({
  effective,
  shellVersion,
  buildTime,
  pack,
  channel,
  runtime,
}: {
  effective: string;
  shellVersion: string;
  buildTime: string;
  pack: string;
  channel: UpdateChannel;
  runtime: ReturnType<typeof readRuntimeInfo>;
}) {
  const [techShown, setTechShown] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );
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
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    }
  };
  return (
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
  );
}
