// A text whose quoted control names (「开始出图」) never break across lines: the name and its
// brackets are kept on one line, the rest of the text wraps as usual.
import { Fragment } from "react";
import "./quotedText.css";

const QUOTED = /「[^「」]*」/g;

/** The text cut into plain runs and quoted names, in order. */
export function quotedParts(text: string): { text: string; quoted: boolean }[] {
  const parts: { text: string; quoted: boolean }[] = [];
  let at = 0;
  for (const m of text.matchAll(QUOTED)) {
    if (m.index > at) parts.push({ text: text.slice(at, m.index), quoted: false });
    parts.push({ text: m[0], quoted: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) parts.push({ text: text.slice(at), quoted: false });
  return parts;
}

export function QuotedText({ text }: { text: string }) {
  return (
    <>
      {quotedParts(text).map((p, i) =>
        p.quoted ? (
          <span key={i} className="quoted-name">
            {p.text}
          </span>
        ) : (
          <Fragment key={i}>{p.text}</Fragment>
        ),
      )}
    </>
  );
}
