// The small pictures and players of the asset library's cards: a stored path resolved against
// its project's folder, or a placeholder while there is nothing to show.
import { useEffect, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { resolveAssetUrl } from "../../canvas/storage/assets";
import { ImageLightbox } from "../gen/ImageLightbox";
import { LIBRARY_TEXTS as T } from "./libraryTexts";

const activeDir = (s: ReturnType<typeof useAppStore.getState>) =>
  s.activeProjectId ? s.projectDirs[s.activeProjectId] : undefined;

/** The displayable address of a stored path: null while resolving, "" when there is none. */
function useResolved(rel: string | null | undefined, dir: string | undefined): string | null {
  const [url, setUrl] = useState<string | null>(rel ? null : "");
  useEffect(() => {
    let live = true;
    if (!rel) {
      setUrl("");
      return;
    }
    setUrl(null);
    resolveAssetUrl(dir, rel).then(
      (u) => live && setUrl(u || ""),
      () => live && setUrl(""),
    );
    return () => {
      live = false;
    };
  }, [rel, dir]);
  return url;
}

export function AssetThumb(props: {
  rel: string | null | undefined;
  type?: "voice" | "picture";
  dir?: string;
}) {
  const active = useAppStore(activeDir);
  const dir = props.dir === undefined ? active : props.dir;
  const url = useResolved(props.rel, dir);
  const [zoom, setZoom] = useState(false);
  const voice = props.type === "voice";
  if (!url)
    return (
      <div className="lib-thumb lib-thumb-empty">
        {voice ? T.voicePlaceholder : T.picturePending}
      </div>
    );
  if (voice) return <audio className="lib-audio" src={url} controls preload="metadata" />;
  return (
    <>
      <img className="lib-thumb" src={url} alt="" onClick={() => setZoom(true)} />
      {zoom ? <ImageLightbox src={url} onClose={() => setZoom(false)} /> : null}
    </>
  );
}

export function CharThumb(props: {
  rel: string | null | undefined;
  alt?: string;
  className?: string;
  zoomable?: boolean;
  caption?: string;
}) {
  const dir = useAppStore(activeDir);
  const url = useResolved(props.rel, dir);
  const [zoom, setZoom] = useState(false);
  const cls = `lib-thumb ${props.className ?? ""}`.trim();
  if (!props.rel) return <div className={`${cls} lib-thumb-empty`}>{T.charNotGenerated}</div>;
  if (url === null) return <div className={`${cls} lib-thumb-empty`}>{T.loading}</div>;
  const zoomable = props.zoomable !== false;
  return (
    <>
      <img
        className={cls}
        src={url}
        alt={props.alt ?? ""}
        onClick={(e) => {
          if (!zoomable) return;
          e.stopPropagation();
          setZoom(true);
        }}
      />
      {zoom ? (
        <ImageLightbox
          src={url}
          caption={props.caption || props.alt}
          onClose={() => setZoom(false)}
        />
      ) : null}
    </>
  );
}
