// The row of actions above the one selected node: media tools, frame capture, image tools, grid
// split, replace, favourite, save as, a text node's copy and reader, enlarge, and the colour.
// The card places it and hands it the operations it owns; every click stays out of the canvas.
import { useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import { BookOpen, Copy, Download, Maximize2, Star } from "lucide-react";
import { useAppStore } from "../model/appStore";
import { findProject } from "../model/canvasChange";
import type { CanvasNode, NodeTypeDef } from "../model/records";
import { CaptureMenu } from "./CaptureMenu";
import { ColorPalette } from "./ColorPalette";
import { ImageTools } from "./ImageTools";
import { MediaTools } from "./MediaTools";
import { firstOutputOf, type CaptureMode, type LiveNodes } from "./mediaTools";
import { useMultiAngleDialog } from "./MultiAngleSeam";
import { REPLACE_ACCEPT } from "./NodeToolbarRules";
import { ReplaceButton } from "./ReplaceButton";
import { saveNodeAs } from "./saveAs";
import { TOOLBAR_TEXTS as T } from "./toolTexts";
import { Btn, stop } from "./ToolbarButton";
import type { VideoPlayerHandle } from "./VideoPlayer";
import "./NodeToolbar.css";

export interface NodeToolbarProps {
  data: CanvasNode;
  def: Pick<NodeTypeDef, "mediaType" | "color">;
  color: string;
  updateNode: (nodeId: string, patch: Partial<CanvasNode>) => void;
  videoRef?: RefObject<VideoPlayerHandle | null>;
  captureFrame?: (mode: CaptureMode) => void;
  outputSrc: string;
  onOpenReader?: () => void;
  onOpenRepaint?: () => void;
  onCopy?: () => void;
  copied?: boolean;
  /** The graph view's live nodes, for placing results. */
  live?: LiveNodes;
}

const toast = (t: string) => useAppStore.getState().showToast(t);

export function NodeToolbar(props: NodeToolbarProps) {
  const { data, def, color, outputSrc } = props;
  const type = data.type;
  const media = type === "video" || type === "audio";
  const output = firstOutputOf(data);
  const hasOutput = output !== "";
  const [multiOpen, setMultiOpen] = useState(false);
  const MultiAngle = useMultiAngleDialog((s) => s.Dialog);

  return (
    <div className="node-floatbar nodrag" onPointerDown={stop} onClick={stop} onDoubleClick={stop}>
      {media ? (
        <MediaTools data={data} mediaType={type} outputSrc={outputSrc} live={props.live} />
      ) : null}
      {type === "video" ? (
        <CaptureMenu disabled={!hasOutput} captureFrame={props.captureFrame} />
      ) : null}
      {type === "image" ? (
        <ImageTools
          data={data}
          outputSrc={outputSrc}
          hasOutput={hasOutput}
          canMultiAngle={!!MultiAngle}
          onOpenRepaint={props.onOpenRepaint}
          onMultiAngle={() => setMultiOpen(true)}
        />
      ) : null}
      {data.isUpload && REPLACE_ACCEPT[type] ? (
        <ReplaceButton nodeId={data.id} type={type} />
      ) : null}
      {type !== "text" ? <span className="fb-sep" /> : null}
      <KeepButtons data={data} output={output} outputSrc={outputSrc} />
      <ReadButtons {...props} hasOutput={hasOutput} />
      <ColorPalette
        color={color}
        typeColor={def.color}
        override={data.colorOverride}
        setOverride={(value) => props.updateNode(data.id, { colorOverride: value })}
      />
      {multiOpen && MultiAngle
        ? createPortal(
            <MultiAngle data={data} onClose={() => setMultiOpen(false)} />,
            document.body,
          )
        : null}
    </div>
  );
}

/** Favourite and save as: the node's output kept in the project or on disk. */
function KeepButtons({
  data,
  output,
  outputSrc,
}: {
  data: CanvasNode;
  output: string;
  outputSrc: string;
}) {
  const [saving, setSaving] = useState(false);
  const favorited = useAppStore((s) => {
    const p = findProject(s);
    return !!output && !!p?.favorites?.some((f) => f.path === output);
  });
  const favorite = () => {
    if (data.type === "text" || output === "") return toast(T.favoriteNoOutput);
    useAppStore.getState().toggleFavorite(data.id);
  };
  const saveAs = async () => {
    setSaving(true);
    try {
      const answer = await saveNodeAs(data, outputSrc);
      if (answer) toast(answer);
    } finally {
      setSaving(false);
    }
  };
  return (
    <>
      <Btn
        label={favorited ? T.unfavorite : T.favorite}
        short={favorited ? T.favoritedShort : T.favoriteShort}
        icon={<Star size={14} />}
        className={favorited ? "on" : ""}
        onClick={favorite}
      />
      <Btn
        label={saving ? T.saving : T.saveAs}
        short={saving ? T.savingShort : T.saveAs}
        icon={<Download size={14} />}
        disabled={saving}
        onClick={() => void saveAs()}
      />
    </>
  );
}

/** A text node's copy and reader; any other node's enlarged view of its output. */
function ReadButtons(props: NodeToolbarProps & { hasOutput: boolean }) {
  const { data, hasOutput } = props;
  const text = typeof data.params?.text === "string" ? data.params.text : "";
  const hasText = text.trim() !== "";
  if (data.type !== "text")
    return (
      <Btn
        label={T.enlarge}
        short={T.enlargeShort}
        icon={<Maximize2 size={14} />}
        onClick={() => (hasOutput ? props.onOpenReader?.() : toast(T.enlargeNothing))}
      />
    );
  return (
    <>
      <Btn
        label={hasText ? T.copyText : T.copyTextEmpty}
        short={props.copied ? T.copied : T.copyText}
        icon={<Copy size={14} />}
        className={props.copied ? "ok" : ""}
        disabled={!hasText}
        onClick={() => props.onCopy?.()}
      />
      <Btn
        label={hasText ? T.readResultLong : T.readResultEmpty}
        short={T.readResult}
        icon={<BookOpen size={14} />}
        disabled={!hasText}
        onClick={() => props.onOpenReader?.()}
      />
    </>
  );
}
