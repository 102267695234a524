import { useState } from "react";
import { LinkRows } from "./LinkRows";
import { BUILD_NUMBER } from "../buildInfo";
import { copyToClipboard } from "./clipboard";
import { CONTACT_LINKS } from "./links";
import { SETTINGS_TEXTS as T } from "./texts";

export function ContactPage() {
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    if (await copyToClipboard(BUILD_NUMBER)) {
      setCopied(true);
      setTimeout(() => setCopied(false), 1500);
    }
  };
  return (
    <div className="set-page">
      <section className="set-card">
        <h3>{T.cardContact}</h3>
        <LinkRows links={CONTACT_LINKS} />
      </section>
      <section className="set-card">
        <h3>{T.cardPrepare}</h3>
        <div className="set-row">
          <span>{T.buildNumber}</span>
          <span className="set-row-end">
            <code className="set-mono">{BUILD_NUMBER}</code>
            <button type="button" className="ui-btn" onClick={() => void copy()}>
              {copied ? T.copied : T.copy}
            </button>
          </span>
        </div>
        <p className="set-note">{T.prepareNote}</p>
      </section>
    </div>
  );
}
