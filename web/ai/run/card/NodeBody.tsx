// The body of a card: a text node's preview, editor and resize handle; a media node's error,
// running state, player, image or grid of images.
import { useEffect, useRef, type RefObject } from "react";
import { TypeIcon } from "../../../canvas/nodes/Reader";
import type { CanvasNode } from "../../../canvas/model/records";
import { VIEW_ONLY_TEXTS } from "../../../canvas/model/actionTexts";
import { useAppStore } from "../../../canvas/model/appStore";
import { viewingOnly } from "../../../canvas/model/canvasChange";
import { AudioWaveform } from "../../../canvas/nodes/AudioWaveform";
import { NODE_TEXTS } from "../../../canvas/nodes/nodeTexts";
import { VideoPlayer, type VideoPlayerHandle } from "../../../canvas/nodes/VideoPlayer";
import { RunInfoLine, RunStatusLine } from "./RunLines";
import { TextPreview } from "./TextPreview";
import { CARD_TEXTS as T } from "./texts";
import { followPointer } from "../../../canvas/nodes/followPointer";

const TEXT_MIN_SIZE = 202;
const GRID_CELLS = 4;

export interface TextSize {
  w: number;
  h: number;
}

function ErrorPreview({ node, mediaType }: { node: CanvasNode; mediaType: string }) {
  return (
    <>
      <span className="node-preview-icon glyph error">
        <TypeIcon type={mediaType} size={22} onePath />
      </span>
      <span
        className="node-preview-label error"
        title={node.error || NODE_TEXTS.statusTitle.failed}
      >
        {node.error || NODE_TEXTS.statusTitle.failed}
      </span>
    </>
  );
}

const TypeGlyph = ({ mediaType, color }: { mediaType: string; color: string }) => (
  <span className="node-preview-icon glyph" style={{ color }}>
    <TypeIcon type={mediaType} size={22} onePath />
  </span>
);

export interface TextBodyProps {
  node: CanvasNode;
  color: string;
  editing: boolean;
  editText: string;
  onEditText: (text: string) => void;
  onStartEdit: () => void;
  onCommit: () => void;
  onCancel: () => void;
}

function TextEditor({
  value,
  onChange,
  onCommit,
  onCancel,
}: {
  value: string;
  onChange: (text: string) => void;
  onCommit: () => void;
  onCancel: () => void;
}) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const viewOnly = useAppStore(viewingOnly);
  // Escape and Ctrl+Enter end editing before blur would commit again.
  const done = useRef(false);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    // A plain focus scrolls the canvas's clipped box to show the field, shifting the whole canvas.
    el.focus({ preventScroll: true });
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  return (
    <textarea
      ref={ref}
      className="node-text-edit nodrag nowheel"
      placeholder={T.textPlaceholder}
      readOnly={viewOnly}
      title={viewOnly ? VIEW_ONLY_TEXTS.reason : undefined}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape") {
          e.preventDefault();
          done.current = true;
          onCancel();
        } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
          e.preventDefault();
          done.current = true;
          onCommit();
        }
      }}
      onBlur={() => {
        if (!done.current) onCommit();
      }}
    />
  );
}

export function TextBody(props: TextBodyProps) {
  const { node, color, editing } = props;
  const running = node.status === "running";
  const text = typeof node.params?.text === "string" ? node.params.text : "";
  const cls = ["node-preview", "node-preview-text"];
  if (!running && text) cls.push("has-body");
  if (editing) cls.push("editing");
  let content;
  if (running) content = <RunStatusLine node={node} />;
  else if (editing)
    content = (
      <TextEditor
        value={props.editText}
        onChange={props.onEditText}
        onCommit={props.onCommit}
        onCancel={props.onCancel}
      />
    );
  else if (text) content = <TextPreview text={text} />;
  else if (node.status === "failed")
    content = (
      <>
        <ErrorPreview node={node} mediaType="text" />
        <RunInfoLine info={node.runInfo} />
      </>
    );
  else
    content = (
      <>
        <TypeGlyph mediaType="text" color={color} />
        <span className="node-preview-hint">{T.editHint}</span>
      </>
    );
  return (
    <div
      className={cls.join(" ")}
      onDoubleClick={(e) => {
        if (running || editing) return;
        e.stopPropagation();
        props.onStartEdit();
      }}
    >
      {content}
    </div>
  );
}

/** The corner handle of a text node: the pointer is followed on the window until released. */
export function ResizeHandle({
  size,
  zoom,
  onSize,
}: {
  size: TextSize | null;
  zoom: () => number;
  onSize: (size: TextSize) => void;
}) {
  return (
    <div
      className="node-resize-handle nodrag nopan"
      title={T.resizeTip}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.stopPropagation();
        const from = size ?? { w: TEXT_MIN_SIZE, h: TEXT_MIN_SIZE };
        const x0 = e.clientX;
        const y0 = e.clientY;
        // The pointer moves on the screen; the node grows on the canvas.
        const scale = zoom() || 1;
        const move = (ev: PointerEvent) =>
          onSize({
            w: Math.round(Math.max(TEXT_MIN_SIZE, from.w + (ev.clientX - x0) / scale)),
            h: Math.round(Math.max(TEXT_MIN_SIZE, from.h + (ev.clientY - y0) / scale)),
          });
        followPointer(move);
      }}
    >
      <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
        <path d="M9 3 L3 9 M9 6 L6 9 M9 8.5 L8.5 9" />
      </svg>
    </div>
  );
}

export interface MediaBodyProps {
  node: CanvasNode;
  mediaType: string;
  color: string;
  outputs: string[];
  mainIndex: number;
  onMain: (index: number) => void;
  videoRef: RefObject<VideoPlayerHandle | null>;
}

export function MediaBody({
  node,
  mediaType,
  color,
  outputs,
  mainIndex,
  onMain,
  videoRef,
}: MediaBodyProps) {
  const shown = outputs.filter(Boolean);
  const has = shown.length > 0;
  let content;
  if (node.status === "failed") content = <ErrorPreview node={node} mediaType={mediaType} />;
  else if (node.status === "running") content = <RunStatusLine node={node} />;
  else if (has && mediaType === "video")
    content = <VideoPlayer ref={videoRef} src={shown[0]} label={node.title} />;
  else if (has && mediaType === "audio") content = <AudioWaveform src={shown[0]} compact />;
  else if (has && outputs.length === 1)
    content = (
      <img className="node-preview-img" src={outputs[0]} alt={node.prompt} draggable={false} />
    );
  else if (has)
    content = (
      <div className="node-preview-grid">
        {outputs.slice(0, GRID_CELLS).map((src, i) => (
          <div
            key={i}
            className={
              i === mainIndex ? "grid-cell nodrag nopan selected" : "grid-cell nodrag nopan"
            }
            title={T.gridCellTip(i + 1)}
            onClick={() => onMain(i)}
          >
            <img src={src} alt={`${node.prompt} ${i + 1}`} draggable={false} />
            {i === mainIndex ? <span className="grid-cell-badge">{T.mainImage}</span> : null}
          </div>
        ))}
      </div>
    );
  else content = <TypeGlyph mediaType={mediaType} color={color} />;
  return <div className={has ? "node-preview has-output" : "node-preview"}>{content}</div>;
}
