// The card that draws every node until the generation issues bring theirs: title, colour,
// status, the output preview, a text node's text, and the "in" and "out" handles.
import { memo, useRef, type RefObject } from "react";
import { NODE_TYPES, isNodeType, type CanvasNode } from "../model/records";
import { useResolvedSrc } from "../storage/useResolvedSrc";
import type { NodeCardProps } from "./nodeCardProps";
import { NODE_TEXTS } from "./nodeTexts";
import { AudioWaveform } from "./AudioWaveform";
import { NodeHandles } from "./NodeHandles";
import { NodeToolbarSlot } from "./NodeToolbarSlot";
import { NodeHistory } from "./historySlot";
import { VideoPlayer, type VideoPlayerHandle } from "./VideoPlayer";

function statusTitle(n: CanvasNode): string {
  if (n.status === "failed") return n.error || NODE_TEXTS.statusTitle.failed;
  if (n.status === "running") return NODE_TEXTS.statusTitle.running;
  if (n.status === "succeeded") return NODE_TEXTS.statusTitle.succeeded;
  return NODE_TEXTS.statusTitle.idle;
}

function Preview({
  node,
  videoRef,
}: {
  node: CanvasNode;
  videoRef: RefObject<VideoPlayerHandle | null>;
}) {
  const first = Array.isArray(node.output) ? (node.output[0] ?? "") : (node.output ?? "");
  const src = useResolvedSrc(first);
  if (node.type === "text") {
    const text = typeof node.params?.text === "string" ? node.params.text : "";
    return (
      <div className={`node-preview node-preview-text${text ? " has-body" : ""}`}>
        {text ? <div className="node-preview-body">{text}</div> : null}
      </div>
    );
  }
  if (!first || !src) {
    const def = isNodeType(node.type) ? NODE_TYPES[node.type] : null;
    return (
      <div className="node-preview">
        <span className="node-preview-icon" style={{ color: def?.color }}>
          {def?.label ?? node.type}
        </span>
      </div>
    );
  }
  return (
    <div className="node-preview has-output">
      {node.type === "video" ? (
        <VideoPlayer ref={videoRef} src={src} label={node.title} />
      ) : node.type === "audio" ? (
        <AudioWaveform src={first} compact />
      ) : (
        <img className="node-preview-img" src={src} alt={node.prompt} draggable={false} />
      )}
    </div>
  );
}

export const MinimalNodeCard = memo(function MinimalNodeCard({
  data,
  selected,
  dragging,
}: NodeCardProps) {
  const node = data as CanvasNode;
  const rootRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<VideoPlayerHandle>(null);
  const def = isNodeType(node.type) ? NODE_TYPES[node.type] : null;
  const color = node.colorOverride || def?.color || "#888";
  const status = node.status || "idle";
  const cls = ["node", `type-${node.type}`, selected ? "selected" : "", `status-${status}`]
    .filter(Boolean)
    .join(" ");
  return (
    <div ref={rootRef} className={cls} style={{ "--node-color": color } as React.CSSProperties}>
      <NodeToolbarSlot
        node={node}
        selected={!!selected}
        dragging={!!dragging}
        anchor={rootRef}
        videoRef={videoRef}
      />
      <NodeHistory nodeId={node.id} />
      <div className="node-head">
        <span className="node-icon" style={{ background: color }} />
        <span className="node-title" title={NODE_TEXTS.renameTip}>
          {node.title}
        </span>
        <span className={`node-status ${status}`} title={statusTitle(node)} />
      </div>
      <div className="node-body">
        <Preview node={node} videoRef={videoRef} />
        <NodeHandles node={node} />
      </div>
    </div>
  );
});
