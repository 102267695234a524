// One picture over the whole window. Escape is taken at the window's capture phase, so a dialog
// the viewer was opened from does not close with it.
import { useEffect, useState, type WheelEvent } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { GEN_TEXTS as T } from "./genTexts";
import "./gen.css";

export interface ImageLightboxProps {
  src: string | null | undefined;
  caption?: string;
  onClose: () => void;
}

export function ImageLightbox({ src, caption, onClose }: ImageLightboxProps) {
  const [zoom, setZoom] = useState(1);
  useEffect(() => {
    if (!src) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopImmediatePropagation();
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [src, onClose]);
  if (!src) return null;
  const onWheel = (e: WheelEvent) => {
    if (zoom === 1 && e.deltaY > 0) return;
    e.stopPropagation();
    setZoom(e.deltaY < 0 ? 2 : 1);
  };
  return createPortal(
    <div className="ui-lightbox" onClick={onClose} onWheel={onWheel}>
      <button
        type="button"
        className="ui-lightbox-close"
        title={T.closeTip}
        aria-label={T.close}
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
      >
        <X size={18} />
      </button>
      <img
        src={src}
        alt={caption ?? ""}
        className={zoom > 1 ? "zoomed" : undefined}
        style={{ transform: `scale(${zoom})` }}
        onClick={(e) => e.stopPropagation()}
        onDoubleClick={(e) => {
          e.stopPropagation();
          setZoom((z) => (z > 1 ? 1 : 2));
        }}
      />
      {caption ? <div className="ui-lightbox-caption">{caption}</div> : null}
    </div>,
    document.body,
  );
}
