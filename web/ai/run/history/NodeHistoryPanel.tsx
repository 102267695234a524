// The node's generation history beside it on the canvas: newest first, a click makes an entry
// the one the node shows, the thumbnail opens the reader.
import { useEffect, useState, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { Backdrop } from "../../../canvas/view/menus/Backdrop";
import { useInternalNode, useOptionsStore, useViewportStore } from "@xyflow/react";
import { useAppStore } from "../../../canvas/model/appStore";
import { activeCanvas, activeProjectDir } from "../../../canvas/model/canvasChange";
import type { CanvasNode } from "../../../canvas/model/records";
import { MediaPreviewOverlay } from "../../../canvas/nodes/Reader";
import { isDesktopShell } from "../../../canvas/storage/modeFlags";
import { useResolvedSrc } from "../../../canvas/storage/useResolvedSrc";
import {
  PANEL_WIDTH,
  formatHistoryTime,
  historyEntries,
  historyKind,
  historyPlacement,
  isLocalOutput,
  liveNode,
  openInFolder,
  type HistoryEntry,
  type HistoryKind,
} from "./historyModel";
import { HISTORY_TEXTS as T } from "./texts";
import "./history.css";

function useWindowSize() {
  const [size, setSize] = useState(() => ({
    width: window.innerWidth,
    height: window.innerHeight,
  }));
  useEffect(() => {
    const onResize = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return size;
}

function Thumb({
  entry,
  kind,
  onOpen,
}: {
  entry: HistoryEntry;
  kind: HistoryKind;
  onOpen: () => void;
}) {
  const src = useResolvedSrc(kind === "audio" ? "" : entry.p);
  if (kind === "audio")
    return (
      <span className="nh-thumb nh-audio" aria-hidden="true">
        ♪
      </span>
    );
  return (
    <button
      type="button"
      className="nh-thumb-btn"
      title={kind === "video" ? T.playVideo : T.viewImage}
      onClick={(e) => {
        // The thumbnail opens the reader; picking the entry is the row's click.
        e.stopPropagation();
        onOpen();
      }}
    >
      {kind === "video" ? (
        <>
          <video className="nh-thumb" src={src || undefined} muted preload="metadata" />
          <span className="art-play-badge">▶</span>
        </>
      ) : (
        <img className="nh-thumb" src={src || undefined} loading="lazy" alt="" draggable={false} />
      )}
    </button>
  );
}

function HistoryRow({
  entry,
  kind,
  node,
  projectDir,
  onPreview,
}: {
  entry: HistoryEntry;
  kind: HistoryKind;
  node: CanvasNode;
  projectDir: string | undefined;
  onPreview: (entry: HistoryEntry) => void;
}) {
  const current = typeof node.output === "string" && node.output === entry.p;
  const local = isLocalOutput(entry.p, isDesktopShell, projectDir);
  return (
    <div
      className={current ? "nh-row current" : "nh-row"}
      title={current ? T.currentTitle : T.pickTitle}
      onClick={() => useAppStore.getState().updateNode(node.id, { output: entry.p })}
    >
      <Thumb entry={entry} kind={kind} onOpen={() => onPreview(entry)} />
      <div className="nh-meta">
        <span className="nh-seq">#{entry.seq}</span>
        {current ? <span className="nh-cur">{T.current}</span> : null}
        {entry.second ? (
          <span className="nh-second" title={T.secondTitle}>
            {T.second}
          </span>
        ) : null}
        <span className="nh-time">{formatHistoryTime(entry.t)}</span>
      </div>
      {local && projectDir ? (
        <button
          type="button"
          className="nh-dir"
          title={T.openDir}
          onClick={(e) => {
            e.stopPropagation();
            void openInFolder(projectDir, entry.p);
          }}
        >
          📁
        </button>
      ) : null}
    </div>
  );
}

export function NodeHistoryPanel({ nodeId }: { nodeId: string }) {
  const node = useAppStore((s) => liveNode(activeCanvas(s)?.nodes, nodeId));
  const projectDir = useAppStore(activeProjectDir);
  const transform = useViewportStore((s) => s.transform);
  const domNode = useOptionsStore((s) => s.domNode);
  const measuredWidth = useInternalNode(nodeId)?.measured?.width;
  const win = useWindowSize();
  const [preview, setPreview] = useState<HistoryEntry | null>(null);

  const close = () => useAppStore.getState().setHistoryNode(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") useAppStore.getState().setHistoryNode(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (!node || !domNode) return null;
  const rect = domNode.getBoundingClientRect();
  const place = historyPlacement({
    rect,
    transform,
    position: node.position,
    width: measuredWidth ?? node.measured?.width,
    win,
  });
  const entries = historyEntries(node.artifacts);
  const kind = historyKind(node.type);
  const stop = (e: MouseEvent) => e.stopPropagation();

  return createPortal(
    <>
      <Backdrop className="nh-backdrop" onClose={close} />
      <div
        className="nh-panel nodrag"
        style={{ left: place.left, top: place.top, width: PANEL_WIDTH, maxHeight: place.maxHeight }}
        onClick={stop}
        onContextMenu={stop}
      >
        <div className="nh-head">
          <span>{T.title}</span>
          <span className="nh-count">
            {entries.length}
            {T.countSuffix}
          </span>
          <button type="button" className="nh-close" title={T.close} onClick={close}>
            ×
          </button>
        </div>
        <div className="nh-list">
          {entries.length === 0 ? (
            <div className="nh-empty">{T.empty}</div>
          ) : (
            entries.map((e) => (
              <HistoryRow
                key={`${e.seq}:${e.p}`}
                entry={e}
                kind={kind}
                node={node}
                projectDir={projectDir}
                onPreview={setPreview}
              />
            ))
          )}
        </div>
      </div>
      <MediaPreviewOverlay
        open={!!preview}
        path={preview?.p ?? ""}
        type={kind}
        title={node.title}
        onClose={() => setPreview(null)}
      />
    </>,
    document.body,
  );
}

/** What a node card puts in: its panel while the history open is this node's. */
export function NodeHistorySlot({ nodeId }: { nodeId: string }) {
  const open = useAppStore((s) => s.historyNodeId === nodeId);
  return open ? <NodeHistoryPanel nodeId={nodeId} /> : null;
}
