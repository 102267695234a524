// One reference of the strip with its clear button, and the reference being dragged.
import { useState } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { LAYERS } from "../../../frame/shells/layers";
import { RefThumb } from "../promptEditor";
import type { MediaKind } from "../references";
import type { Drag } from "./useRefReorder";

export function RefSlot({
  kind,
  index,
  upstream,
  src,
  title,
  clearTitle,
  unsent,
  pressed,
  dragging,
  onOpen,
  onClear,
}: {
  kind: MediaKind;
  index: number;
  upstream: boolean;
  src: string;
  title: string;
  clearTitle: string;
  unsent: boolean;
  pressed: boolean;
  dragging: boolean;
  onOpen: () => void;
  onClear: () => void;
}) {
  const [hover, setHover] = useState(false);
  const wrapClass = ["gs-ref-slot-wrap", pressed ? "pressed" : "", dragging ? "dragging" : ""]
    .filter(Boolean)
    .join(" ");
  return (
    <div
      className={wrapClass}
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
    >
      <button
        type="button"
        className={`gs-ref-slot has-img nodrag${unsent ? " unsent" : ""}`}
        data-ref-kind={kind}
        data-ref-up={upstream ? "1" : undefined}
        data-ref-index={index}
        title={title}
        onClick={onOpen}
      >
        <RefThumb src={src} kind={kind} />
      </button>
      <button
        type="button"
        className={`gs-ref-clear nodrag${hover ? " visible" : ""}`}
        title={clearTitle}
        onClick={(e) => {
          e.stopPropagation();
          onClear();
        }}
      >
        <X size={10} />
      </button>
    </div>
  );
}

/** The dragged reference under the pointer, over everything on the page. */
export function DragGhost({ drag }: { drag: Drag }) {
  return createPortal(
    <div
      className="gs-ref-ghost"
      style={{
        position: "fixed",
        left: drag.currentX - drag.width / 2,
        top: drag.currentY - drag.height / 2,
        width: drag.width,
        height: drag.height,
        transform: "rotate(-2deg)",
        opacity: 0.95,
        boxShadow: "0 8px 20px rgba(0, 0, 0, 0.45)",
        zIndex: LAYERS.dragGhost,
        pointerEvents: "none",
      }}
    >
      <RefThumb src={drag.src} kind={drag.kind} />
    </div>,
    document.body,
  );
}
