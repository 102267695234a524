import { useEffect, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Image as ImageIcon, Music, Type, Video, X } from "lucide-react";
import { useResolvedSrc } from "../storage/useResolvedSrc";
import { VideoPlayer } from "./VideoPlayer";
import { READER_TEXTS } from "./mediaTexts";
import { StaticIcon } from "./StaticIcon";

export type ReaderType = "image" | "video" | "audio";

export function TypeIcon({
  type,
  size = 16,
  onePath = false,
}: {
  type: string;
  size?: number;
  onePath?: boolean;
}) {
  const icon =
    type === "image" ? ImageIcon : type === "video" ? Video : type === "audio" ? Music : Type;
  return <StaticIcon icon={icon} size={size} onePath={onePath} />;
}

export interface MediaPreviewOverlayProps {
  open: boolean;
  path: string;
  type: ReaderType;
  title?: string;
  onClose: () => void;
}

/** The full-window reader of one result: an image, a video or an audio file. */
export function MediaPreviewOverlay({
  open,
  path,
  type,
  title,
  onClose,
}: MediaPreviewOverlayProps) {
  const src = useResolvedSrc(open ? path : "");
  useEffect(() => {
    if (!open || !path) return;
    // Taken before the panels and the canvas hear it: Escape closes the reader only.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, path, onClose]);
  if (!open || !path) return null;
  return (
    <ReaderShell
      media={type === "image" || type === "video"}
      head={
        <>
          <TypeIcon type={type} />
          <span className="gs-reader-title">{title || READER_TEXTS.title}</span>
        </>
      }
      onClose={onClose}
    >
      <div className="gs-reader-body">
        {type === "audio" ? (
          <audio src={src} controls autoPlay />
        ) : type === "video" ? (
          <VideoPlayer src={src} label={title} autoPlay />
        ) : (
          <img src={src} alt={title ?? ""} draggable={false} />
        )}
      </div>
    </ReaderShell>
  );
}

const inside = (e: { stopPropagation: () => void }) => e.stopPropagation();

export interface ReaderShellProps {
  /** A picture or a video: the wide box. */
  media: boolean;
  /** Further classes of the box. */
  boxClass?: string;
  /** What the head shows before its close button. */
  head: ReactNode;
  onClose: () => void;
  children: ReactNode;
}

/** The box every reader opens in, on the page body over an overlay that closes it. */
export function ReaderShell({ media, boxClass, head, onClose, children }: ReaderShellProps) {
  return createPortal(
    <div
      className="gs-reader-overlay"
      onClick={(e) => {
        // Portalled, but React still hands its events to the card and the canvas behind.
        e.stopPropagation();
        if (e.target === e.currentTarget) onClose();
      }}
      onDoubleClick={inside}
      onPointerDown={inside}
      onWheel={inside}
      onKeyDown={inside}
    >
      <div className={["gs-reader", boxClass, media ? "media" : ""].filter(Boolean).join(" ")}>
        <div className="gs-reader-head">
          {head}
          <button
            type="button"
            className="gs-reader-close"
            title={READER_TEXTS.close}
            onClick={onClose}
          >
            <X size={16} />
          </button>
        </div>
        {children}
      </div>
    </div>,
    document.body,
  );
}
