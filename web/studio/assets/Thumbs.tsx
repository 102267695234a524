// The small pictures and voice players of the asset pages: a stored path resolved against the
// project folder, a placeholder while there is nothing to show.
import { useEffect, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { resolveAssetUrl } from "../../canvas/storage/assets";
import { ImageLightbox } from "../gen/ImageLightbox";
import { EDITOR_TEXTS as T } from "./assetTexts";
import { shownProjectDir } from "../../canvas/model/canvasChange";

const useActiveDir = () => useAppStore((s) => shownProjectDir(s) ?? null);

/** The displayable address of a stored path; null while resolving, empty when there is none. */
function useResolved(rel: string | null | undefined, dir: string | null): string | null {
  const [url, setUrl] = useState<{ key: string; url: string } | null>(null);
  const key = `${dir ?? ""}|${rel ?? ""}`;
  useEffect(() => {
    if (!rel) return;
    let live = true;
    resolveAssetUrl(dir, rel).then(
      (u) => live && setUrl({ key, url: u }),
      () => live && setUrl({ key, url: "" }),
    );
    return () => {
      live = false;
    };
  }, [key, rel, dir]);
  if (!rel) return "";
  return url?.key === key ? url.url : null;
}

export interface AssetThumbProps {
  rel: string | null | undefined;
  type?: "voice" | "image" | string;
  dir?: string | null;
}

export function AssetThumb({ rel, type, dir }: AssetThumbProps) {
  const activeDir = useActiveDir();
  const url = useResolved(rel, dir === undefined ? activeDir : dir);
  const [zoom, setZoom] = useState(false);
  const voice = type === "voice";
  if (!url) return <div className="studio-asset-thumb empty">{voice ? T.voiceBox : T.waiting}</div>;
  if (voice) return <audio className="studio-asset-audio" controls preload="metadata" src={url} />;
  return (
    <>
      <img className="studio-asset-thumb" src={url} alt="" onClick={() => setZoom(true)} />
      {zoom ? <ImageLightbox src={url} onClose={() => setZoom(false)} /> : null}
    </>
  );
}

export interface CharThumbProps {
  rel: string | null | undefined;
  alt?: string;
  className?: string;
  zoomable?: boolean;
  caption?: string;
}

export function CharThumb({
  rel,
  alt = "",
  className = "",
  zoomable = true,
  caption,
}: CharThumbProps) {
  const url = useResolved(rel, useActiveDir());
  const [zoom, setZoom] = useState(false);
  const cls = `studio-char-thumb ${className}`.trim();
  if (!rel) return <div className={`${cls} empty`}>{T.notGenerated}</div>;
  if (url === null) return <div className={`${cls} empty`}>{T.loading}</div>;
  return (
    <>
      <img
        className={cls}
        src={url}
        alt={alt}
        onClick={zoomable ? () => setZoom(true) : undefined}
      />
      {zoom ? (
        <ImageLightbox src={url} caption={caption || alt} onClose={() => setZoom(false)} />
      ) : null}
    </>
  );
}
