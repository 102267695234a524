// The small picture of a reference in the strip and the @ picker.
import { useState } from "react";
import { useResolvedSrc } from "../../../canvas/storage/useResolvedSrc";
import type { RefKindName } from "../../catalogue/dialects";
import { PROMPT_EDITOR_TEXTS as T } from "./texts";

const PATHS = {
  doc: "M6 2h9l5 5v15H6zM14 2v6h6M9 13h8M9 17h8",
  audio: "M9 18V5l12-2v13M9 18a3 3 0 11-6 0 3 3 0 016 0zM21 16a3 3 0 11-6 0 3 3 0 016 0z",
  video: "M3 6h13v12H3zM16 10l5-3v10l-5-3z",
};

function Icon({ d }: { d: string }) {
  return (
    <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true">
      <path d={d} fill="none" stroke="currentColor" strokeWidth="2" />
    </svg>
  );
}

const Wave = ({ d }: { d: string }) => (
  <span className="gs-ref-wave">
    <Icon d={d} />
  </span>
);

export function RefThumb({ src, kind }: { src: string | null | undefined; kind: RefKindName }) {
  if (kind === "text") return <Wave d={PATHS.doc} />;
  if (kind === "audio") return <Wave d={PATHS.audio} />;
  return <MediaThumb src={src ?? ""} kind={kind} />;
}

function MediaThumb({ src, kind }: { src: string; kind: "image" | "video" }) {
  const url = useResolvedSrc(src);
  // The failure belongs to one source, so a new source is tried afresh.
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const failed = failedUrl === url;
  if (kind === "video") {
    if (!url || failed) return <Wave d={PATHS.video} />;
    return (
      <video
        className="gs-ref-thumb"
        src={url}
        muted
        preload="metadata"
        playsInline
        onError={() => setFailedUrl(url)}
      />
    );
  }
  if (!url) return null;
  return <img className="gs-ref-thumb" src={url} alt={T.refAlt} draggable={false} />;
}
