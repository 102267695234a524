// The card that draws every node of the canvas: head (title, memory figure, status, actions),
// body with the handles, and, while it is the one focused node, the floating toolbar above it
// and the generation panel below it. It also hosts the node's reader and media preview.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { MoreHorizontal } from "lucide-react";
import { useReactFlowStoreApi } from "@xyflow/react";
import { useAppStore } from "../../../canvas/model/appStore";
import { NODE_TYPES, isNodeType, type CanvasNode } from "../../../canvas/model/records";
import { NodeHandles } from "../../../canvas/nodes/NodeHandles";
import { NodeActionItems, type NodeCardProps } from "../../../canvas/nodes/nodeComponents";
import { NODE_TEXTS } from "../../../canvas/nodes/nodeTexts";
import { copyText } from "../../../canvas/nodes/NodeToolbarRules";
import { NodeToolbarSlot, useToolbarShown } from "../../../canvas/nodes/NodeToolbarSlot";
import { NodeHistory } from "../../../canvas/nodes/historySlot";
import { StaticIcon } from "../../../canvas/nodes/StaticIcon";
import type { VideoPlayerHandle } from "../../../canvas/nodes/VideoPlayer";
import { MediaPreviewOverlay, TypeIcon } from "../../../canvas/nodes/Reader";
import { useResolvedSrc } from "../../../canvas/storage/useResolvedSrc";
import { Backdrop } from "../../../canvas/view/menus/Backdrop";
import type { PreviewTarget } from "../panel";
import { ExpandedPanel, GenSlot } from "./GenSlot";
import { MediaBody, ResizeHandle, TextBody, type TextSize } from "./NodeBody";
import { NodeReader } from "./NodeReader";
import { CARD_TEXTS as T } from "./texts";
import { useMemoryFigure } from "./useMemoryFigure";
import "./card.css";

const COPIED_MS = 1500;

function statusTitle(n: CanvasNode): string {
  if (n.status === "failed") return n.error || NODE_TEXTS.statusTitle.failed;
  if (n.status === "running") return NODE_TEXTS.statusTitle.running;
  if (n.status === "succeeded") return NODE_TEXTS.statusTitle.succeeded;
  return NODE_TEXTS.statusTitle.idle;
}

const outputList = (out: CanvasNode["output"]): string[] =>
  Array.isArray(out) ? out.map((v) => (typeof v === "string" ? v : "")) : out ? [out] : [];

function readSize(v: unknown): TextSize | null {
  const s = v as { w?: unknown; h?: unknown } | null;
  const w = Number(s?.w);
  const h = Number(s?.h);
  return s && Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0 ? { w, h } : null;
}

/**
 * The pane's zoom, read when a text card is resized. Not through `useReactFlow`: that drew every
 * card again as the pane set its zoom up, just after the canvas had opened.
 */
function usePaneZoom(): () => number {
  const { viewportStore } = useReactFlowStoreApi();
  return useCallback(() => viewportStore.getState().transform[2], [viewportStore]);
}

const textOf = (n: CanvasNode) => (typeof n.params?.text === "string" ? n.params.text : "");

function Title({ node }: { node: CanvasNode }) {
  const [editing, setEditing] = useState(false);
  const [value, setValue] = useState(node.title);
  const done = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    // Not autoFocus: that scrolls the canvas's clipped box to show the field.
    input.current?.focus({ preventScroll: true });
  }, [editing]);
  if (!editing)
    return (
      <span
        className="node-title"
        title={NODE_TEXTS.renameTip}
        onDoubleClick={(e) => {
          e.stopPropagation();
          done.current = false;
          setValue(node.title);
          setEditing(true);
        }}
      >
        {node.title}
      </span>
    );
  const commit = () => {
    if (done.current) return;
    done.current = true;
    const next = value.trim();
    if (next && next !== node.title) useAppStore.getState().updateNode(node.id, { title: next });
    setValue(node.title);
    setEditing(false);
  };
  return (
    <input
      ref={input}
      className="node-title-input nodrag"
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") commit();
        else if (e.key === "Escape") {
          done.current = true;
          setValue(node.title);
          setEditing(false);
        }
      }}
      onBlur={commit}
    />
  );
}

function MoreMenu({
  node,
  anchor,
  onClose,
}: {
  node: CanvasNode;
  anchor: React.RefObject<HTMLElement | null>;
  onClose: () => void;
}) {
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  // On the page, not in the card: the canvas's transform would scale and clip it.
  useLayoutEffect(() => {
    const r = anchor.current?.getBoundingClientRect();
    if (r) setAt({ left: r.right, top: r.bottom + 4 });
  }, [anchor]);
  return createPortal(
    <>
      <Backdrop className="node-menu-backdrop" onClose={onClose} />
      <div
        className="node-menu nodrag"
        style={at ? { left: at.left, top: at.top } : undefined}
        onClick={(e) => e.stopPropagation()}
      >
        <NodeActionItems node={node} onDone={onClose} itemClass="node-menu-item" />
      </div>
    </>,
    document.body,
  );
}

/** The media preview a panel opened; nothing mounted (nor listening) while there is none. */
function PreviewOverlay({
  preview,
  onClose,
}: {
  preview: PreviewTarget | null;
  onClose: () => void;
}) {
  if (!preview) return null;
  return (
    <MediaPreviewOverlay
      open
      path={preview.path}
      type={preview.type ?? "image"}
      title={preview.title}
      onClose={onClose}
    />
  );
}

export const GenerationNodeCard = memo(function GenerationNodeCard({
  data,
  selected,
  dragging,
}: NodeCardProps) {
  const node = data as CanvasNode;
  const rootRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<VideoPlayerHandle>(null);
  const def = isNodeType(node.type) ? NODE_TYPES[node.type] : null;
  const mediaType = def?.mediaType ?? "text";
  const isText = mediaType === "text";
  const color = node.colorOverride || def?.color || "#888";
  const status = node.status || "idle";
  const focused = useToolbarShown(!!selected, !!dragging);
  const memory = useMemoryFigure(node);

  const { rawOutputs, outputs, mainIndex, mainOutput, onMain } = useMainOutput(node);

  const moreRef = useRef<HTMLButtonElement>(null);
  const { menuOpen, setMenuOpen, closeMenu, expanded, setExpanded, readerOpen, setReaderOpen } =
    useCardOverlays(!!selected);
  const [preview, setPreview] = useState<PreviewTarget | null>(null);

  const text = textOf(node);
  const { copied, onCopy } = useCopy(text);
  const openReader = useCallback(() => setReaderOpen(true), [setReaderOpen]);

  const { editing, setEditing, editText, setEditText, size, setSize, commitText, cancelText } =
    useTextEdit(node, text);
  const zoom = usePaneZoom();

  // ---- the pop-up layer ----
  const [layer, setLayer] = useState<Element | null>(null);
  useLayoutEffect(() => {
    if (!focused) return;
    setLayer(rootRef.current?.closest(".canvas-zone")?.querySelector(".node-pop-layer") ?? null);
  }, [focused]);

  const cls = ["node", `type-${node.type}`];
  if (selected) cls.push("selected");
  cls.push(`status-${status}`);
  if (isText && size) cls.push("resized");
  const style: Record<string, string | number> = { "--node-color": color };
  if (isText && size) {
    style.width = size.w;
    style["--text-node-h"] = `${size.h}px`;
  }
  const panelProps = {
    node,
    expanded,
    onToggleExpand: () => setExpanded((v) => !v),
    onPreview: setPreview,
  };
  const hasOutput = rawOutputs.some(Boolean);
  const showResize = isText && (!!selected || editing || !!size || !!text);

  return (
    <div ref={rootRef} className={cls.join(" ")} style={style as React.CSSProperties}>
      {/* Only the focused card has a toolbar: the others do not listen for it. */}
      {focused ? (
        <NodeToolbarSlot
          node={node}
          selected={!!selected}
          dragging={!!dragging}
          anchor={rootRef}
          videoRef={videoRef}
          outputSrc={mainOutput}
          onOpenReader={openReader}
          onCopy={onCopy}
          copied={copied}
        />
      ) : null}
      <div className="node-head">
        <span className="node-icon" style={{ color }}>
          <TypeIcon type={mediaType} size={13} />
        </span>
        <Title key={node.title} node={node} />
        {memory ? <span className="node-vram">{memory}</span> : null}
        <span className={`node-status ${status}`} title={statusTitle(node)} />
        <button
          type="button"
          ref={moreRef}
          className="node-more nodrag"
          title={T.more}
          onClick={(e) => {
            e.stopPropagation();
            setMenuOpen((v) => !v);
          }}
        >
          <StaticIcon icon={MoreHorizontal} size={14} />
        </button>
        {menuOpen ? <MoreMenu node={node} anchor={moreRef} onClose={closeMenu} /> : null}
        <NodeHistory nodeId={node.id} />
      </div>
      <div className="node-body">
        {isText ? (
          <TextBody
            node={node}
            color={color}
            editing={editing}
            editText={editText}
            onEditText={setEditText}
            onStartEdit={() => {
              setEditText(text);
              setEditing(true);
            }}
            onCommit={commitText}
            onCancel={cancelText}
          />
        ) : (
          <MediaBody
            node={node}
            mediaType={mediaType}
            color={color}
            outputs={outputs}
            mainIndex={mainIndex}
            onMain={onMain}
            videoRef={videoRef}
          />
        )}
        {showResize ? <ResizeHandle size={size} zoom={zoom} onSize={setSize} /> : null}
        <NodeHandles node={node} />
      </div>
      {focused && !expanded && !node.isUpload && layer ? (
        <GenSlot layer={layer} {...panelProps} />
      ) : null}
      {focused && expanded && !node.isUpload ? <ExpandedPanel {...panelProps} /> : null}
      {focused && readerOpen && (isText || hasOutput) ? (
        <NodeReader
          node={node}
          outputs={outputs}
          mainOutput={mainOutput}
          copied={copied}
          onCopy={onCopy}
          onClose={() => setReaderOpen(false)}
        />
      ) : null}
      <PreviewOverlay preview={preview} onClose={() => setPreview(null)} />
    </div>
  );
});

/** The card's outputs and which of them is the main one; a new output starts from its first. */
function useMainOutput(node: CanvasNode) {
  const rawOutputs = useMemo(() => outputList(node.output), [node.output]);
  const outputs = useResolvedSrc(rawOutputs);
  const outputKey = JSON.stringify(node.output ?? null);
  const [mainPick, setMainPick] = useState({ key: outputKey, index: 0 });
  const mainIndexRaw = mainPick.key === outputKey ? mainPick.index : 0;
  const mainIndex = Math.min(mainIndexRaw, Math.max(0, outputs.length - 1));
  const mainOutput = outputs[mainIndex] ?? "";
  const onMain = useCallback(
    (index: number) => setMainPick({ key: outputKey, index }),
    [outputKey],
  );
  return { rawOutputs, outputs, mainIndex, mainOutput, onMain };
}

/** Copying the card's text, with a short "copied" mark whose timer goes with the card. */
function useCopy(text: string) {
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (copiedTimer.current && clearTimeout(copiedTimer.current)), []);
  const onCopy = useCallback(() => {
    if (!text) return;
    void copyText(text).then((ok) => {
      if (!ok) return;
      setCopied(true);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    });
  }, [text]);
  return { copied, onCopy };
}

/** A text node's editing and size: written to the node once, when the edit is committed. */
function useTextEdit(node: CanvasNode, text: string) {
  const [editing, setEditing] = useState(false);
  const [editText, setEditText] = useState(text);
  useEffect(() => {
    if (!editing) setEditText(text);
  }, [text, editing]);
  const storedSize = readSize(node.params?.textSize);
  const storedKey = storedSize ? `${storedSize.w}x${storedSize.h}` : "";
  const [size, setSize] = useState<TextSize | null>(storedSize);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the stored size is read anew only when its value changes, not with every new params object
  useEffect(() => setSize(readSize(node.params?.textSize)), [storedKey]);
  const commitText = () => {
    setEditing(false);
    const params = { ...node.params };
    if (editText.trim()) params.text = editText;
    else delete params.text;
    if (size) params.textSize = { w: size.w, h: size.h };
    const same =
      params.text === node.params?.text &&
      JSON.stringify(params.textSize ?? null) === JSON.stringify(node.params?.textSize ?? null);
    if (!same) useAppStore.getState().updateNode(node.id, { params });
  };
  const cancelText = () => {
    setEditing(false);
    setEditText(text);
    setSize(readSize(node.params?.textSize));
  };
  return { editing, setEditing, editText, setEditText, size, setSize, commitText, cancelText };
}

/** The card's menu, its wide panel and its reader: closed when the card stops being selected. */
function useCardOverlays(selected: boolean) {
  const [menuOpen, setMenuOpen] = useState(false);
  const closeMenu = useCallback(() => setMenuOpen(false), []);
  const [expanded, setExpanded] = useState(false);
  const [readerOpen, setReaderOpen] = useState(false);
  useEffect(() => {
    if (selected) return;
    setMenuOpen(false);
    setExpanded(false);
    setReaderOpen(false);
  }, [selected]);
  useEffect(() => {
    if (!expanded && !readerOpen) return;
    // Bubbling on the window: an open media preview takes its Escape first and keeps it.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setExpanded(false);
      setReaderOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [expanded, readerOpen]);
  return { menuOpen, setMenuOpen, closeMenu, expanded, setExpanded, readerOpen, setReaderOpen };
}
