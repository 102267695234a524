// The row of actions above the one selected node: media tools, frame capture, image tools, grid
// split, replace, favourite, save as, a text node's copy and reader, enlarge, and the colour.
// The card places it and hands it the operations it owns; every click stays out of the canvas.
import {
  useEffect,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import {
  Aperture,
  Camera,
  Copy,
  Download,
  Grid3x3,
  Maximize2,
  Paintbrush,
  Repeat,
  Rotate3d,
  Star,
  SunMedium,
  BookOpen,
} from "lucide-react";
import { hasCapability } from "../model/generationSeam";
import { isRemoteRunMode } from "../remoteRun";
import { useAppStore } from "../model/appStore";
import { findProject } from "../model/canvasChange";
import type { CanvasNode, NodeTypeDef } from "../model/records";
import { MediaTools } from "./MediaTools";
import { firstOutputOf, type CaptureMode, type LiveNodes } from "./mediaTools";
import { useMultiAngleDialog } from "./MultiAngleSeam";
import {
  customActive,
  customValue,
  GRID_MAX,
  GRID_MIN,
  GRID_PRESETS,
  gridField,
  gridRunnable,
  gridTooSmall,
  gridValid,
  NODE_PALETTE,
  REPLACE_ACCEPT,
  swatchActive,
  swatchOverride,
} from "./NodeToolbarRules";
import { saveNodeAs } from "./saveAs";
import { TOOLBAR_TEXTS as T } from "./toolTexts";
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

const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();

function Btn({
  label,
  short,
  icon,
  onClick,
  disabled,
  className = "",
  children,
}: {
  label: string;
  short?: string;
  icon?: ReactNode;
  onClick?: (e: MouseEvent) => void;
  disabled?: boolean;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`fb-btn ${className}`.trim()}
      aria-label={label}
      title={label}
      data-label={short ?? label}
      disabled={disabled}
      onClick={(e) => {
        stop(e);
        onClick?.(e);
      }}
    >
      {icon}
      <span className="fb-label">{short ?? label}</span>
      {children}
    </button>
  );
}

const abortError = (e: unknown) => e instanceof Error && e.name === "AbortError";

export function NodeToolbar(props: NodeToolbarProps) {
  const { data, def, color, outputSrc } = props;
  const type = data.type;
  const media = type === "video" || type === "audio";
  const output = firstOutputOf(data);
  const hasOutput = output !== "";
  const text = typeof data.params?.text === "string" ? data.params.text : "";
  const hasText = text.trim() !== "";
  const toast = (t: string) => useAppStore.getState().showToast(t);

  const [captureOpen, setCaptureOpen] = useState(false);
  const [gridOpen, setGridOpen] = useState(false);
  const [rows, setRows] = useState(3);
  const [cols, setCols] = useState(3);
  const [splitting, setSplitting] = useState(false);
  const [done, setDone] = useState(0);
  const [picture, setPicture] = useState({ w: 0, h: 0 });
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [multiOpen, setMultiOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const splitAbort = useRef<AbortController | null>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const colorRef = useRef<HTMLInputElement>(null);
  const MultiAngle = useMultiAngleDialog((s) => s.Dialog);

  const favorited = useAppStore((s) => {
    const p = findProject(s);
    return !!output && !!p?.favorites?.some((f) => f.path === output);
  });

  // Leaving the toolbar ends a running split.
  useEffect(() => () => splitAbort.current?.abort(), []);

  const replace = async (file: File | undefined) => {
    if (!file) return;
    try {
      await useAppStore.getState().replaceNodeOutput(data.id, file);
      toast(T.replaced);
    } catch (error) {
      toast((error instanceof Error && error.message) || T.replaceFailed);
    }
  };

  const runSplit = async () => {
    const ctl = new AbortController();
    splitAbort.current = ctl;
    setSplitting(true);
    setDone(0);
    try {
      const r = await useAppStore.getState().splitImageGrid({
        nodeId: data.id,
        rows,
        cols,
        signal: ctl.signal,
        onProgress: (n) => setDone(n),
      });
      toast(r.fallbackCount > 0 ? T.gridFallback(r.total, r.fallbackCount) : T.gridDone(r.total));
      setGridOpen(false);
    } catch (error) {
      toast(
        abortError(error)
          ? T.gridCancelled
          : (error instanceof Error && error.message) || T.gridFailed,
      );
    } finally {
      splitAbort.current = null;
      setSplitting(false);
    }
  };

  const favorite = () => {
    if (type === "text" || !hasOutput) return toast(T.favoriteNoOutput);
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

  const setOverride = (value: string | null) => props.updateNode(data.id, { colorOverride: value });
  const phone = isRemoteRunMode();
  const model = typeof data.params?.model === "string" ? data.params.model : "";
  const canRepaint = type === "image" && hasCapability(model, "repaint");
  const total = rows * cols;
  const tooSmall = gridTooSmall(picture.w, picture.h, rows, cols);

  return (
    <div className="node-floatbar nodrag" onPointerDown={stop} onClick={stop} onDoubleClick={stop}>
      {media ? (
        <MediaTools data={data} mediaType={type} outputSrc={outputSrc} live={props.live} />
      ) : null}
      {type === "video" ? (
        <span className="fb-anchor">
          <Btn
            label={T.capture}
            icon={<Camera size={14} />}
            disabled={!hasOutput}
            onClick={() => setCaptureOpen((o) => !o)}
          />
          {captureOpen ? (
            <>
              <div
                className="fb-palette-backdrop"
                onClick={(e) => (stop(e), setCaptureOpen(false))}
              />
              <div className="fb-menu">
                {(
                  [
                    ["current", T.captureCurrent],
                    ["first", T.captureFirst],
                    ["last", T.captureLast],
                  ] as const
                ).map(([mode, label]) => (
                  <button
                    key={mode}
                    type="button"
                    onClick={(e) => {
                      stop(e);
                      setCaptureOpen(false);
                      props.captureFrame?.(mode);
                    }}
                  >
                    {label}
                  </button>
                ))}
              </div>
            </>
          ) : null}
        </span>
      ) : null}
      {type === "image" ? (
        <>
          <Btn label={T.panorama} short={T.panoramaShort} icon={<Aperture size={14} />} disabled />
          <Btn
            label={canRepaint ? T.repaint : T.repaintUnsupported}
            short={canRepaint ? T.repaint : T.repaintUnsupportedShort}
            icon={<Paintbrush size={14} />}
            disabled={!canRepaint || !hasOutput || !props.onOpenRepaint}
            onClick={() => props.onOpenRepaint?.()}
          />
          <Btn label={T.lighting} short={T.lightingShort} icon={<SunMedium size={14} />} disabled />
          <Btn
            label={phone ? T.multiAnglePhone : hasOutput ? T.multiAngle : T.multiAngleNoOutput}
            short={phone ? T.multiAnglePhoneShort : T.multiAngle}
            icon={<Rotate3d size={14} />}
            className="fb-multi"
            disabled={!hasOutput || phone || !MultiAngle}
            onClick={() => setMultiOpen(true)}
          />
          <span className="fb-anchor">
            <Btn
              label={T.grid}
              icon={<Grid3x3 size={14} />}
              disabled={!hasOutput}
              onClick={() => setGridOpen((o) => !o)}
            />
            {gridOpen ? (
              <>
                <div
                  className="fb-palette-backdrop"
                  onClick={(e) => {
                    stop(e);
                    if (!splitting) setGridOpen(false);
                  }}
                />
                <div className="fb-grid-panel" onClick={stop}>
                  <div className="fb-grid-head">
                    <span>{T.grid}</span>
                    <span className="fb-grid-note">{T.gridKeep}</span>
                  </div>
                  <div className="fb-grid-presets">
                    {GRID_PRESETS.map((n) => (
                      <button
                        key={n}
                        type="button"
                        className={`fb-grid-preset${rows === n && cols === n ? " active" : ""}`}
                        disabled={splitting}
                        onClick={() => (setRows(n), setCols(n))}
                      >
                        <span
                          className="fb-grid-mini"
                          style={{ gridTemplateColumns: `repeat(${n}, 1fr)` }}
                        >
                          {Array.from({ length: n * n }, (_, i) => (
                            <i key={i} />
                          ))}
                        </span>
                        {T.gridCells(n)}
                      </button>
                    ))}
                  </div>
                  <div className="fb-grid-fields">
                    <label>
                      {T.gridRows}
                      <input
                        type="number"
                        min={GRID_MIN}
                        max={GRID_MAX}
                        value={rows}
                        disabled={splitting}
                        aria-label={T.gridRows}
                        onChange={(e) => setRows(gridField(e.target.value))}
                      />
                    </label>
                    <span>{T.gridTimes}</span>
                    <label>
                      {T.gridCols}
                      <input
                        type="number"
                        min={GRID_MIN}
                        max={GRID_MAX}
                        value={cols}
                        disabled={splitting}
                        aria-label={T.gridCols}
                        onChange={(e) => setCols(gridField(e.target.value))}
                      />
                    </label>
                  </div>
                  <div className="fb-grid-preview">
                    {outputSrc ? (
                      <img
                        src={outputSrc}
                        alt=""
                        onLoad={(e) =>
                          setPicture({
                            w: e.currentTarget.naturalWidth,
                            h: e.currentTarget.naturalHeight,
                          })
                        }
                      />
                    ) : null}
                    <div
                      className="fb-grid-cells"
                      style={{
                        gridTemplateColumns: `repeat(${cols}, 1fr)`,
                        gridTemplateRows: `repeat(${rows}, 1fr)`,
                      }}
                    >
                      {gridValid(rows, cols)
                        ? Array.from({ length: total }, (_, i) => <span key={i}>{i + 1}</span>)
                        : null}
                    </div>
                  </div>
                  <div className="fb-grid-summary">
                    <span>{gridValid(rows, cols) ? T.gridCount(total) : T.gridInvalid}</span>
                    <span>{T.gridOrder}</span>
                  </div>
                  {tooSmall ? (
                    <div className="fb-grid-warn">{T.gridTooSmall(picture.w, picture.h)}</div>
                  ) : null}
                  <div className="fb-grid-actions">
                    {splitting ? (
                      <button type="button" onClick={() => splitAbort.current?.abort()}>
                        {T.cancel}
                      </button>
                    ) : null}
                    <button
                      type="button"
                      className="primary"
                      disabled={!gridRunnable(rows, cols, picture.w, picture.h, splitting)}
                      onClick={() => void runSplit()}
                    >
                      {splitting ? T.gridRunning(done, total) : T.gridRun}
                    </button>
                  </div>
                </div>
              </>
            ) : null}
          </span>
        </>
      ) : null}
      {data.isUpload && REPLACE_ACCEPT[type] ? (
        <>
          <Btn
            label={T.replace[type]}
            icon={<Repeat size={14} />}
            onClick={() => fileRef.current?.click()}
          />
          <input
            ref={fileRef}
            type="file"
            hidden
            accept={REPLACE_ACCEPT[type]}
            onChange={(e) => {
              const file = e.target.files?.[0];
              e.target.value = "";
              void replace(file);
            }}
          />
        </>
      ) : null}
      {type !== "text" ? <span className="fb-sep" /> : null}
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
      {type === "text" ? (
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
      ) : (
        <Btn
          label={T.enlarge}
          short={T.enlargeShort}
          icon={<Maximize2 size={14} />}
          onClick={() => (hasOutput ? props.onOpenReader?.() : toast(T.enlargeNothing))}
        />
      )}
      <span className="fb-anchor">
        <Btn label={T.color} className="fb-color" onClick={() => setPaletteOpen((o) => !o)}>
          <span className="fb-dot" style={{ background: color }} />
        </Btn>
        {paletteOpen ? (
          <>
            <div
              className="fb-palette-backdrop"
              onClick={(e) => (stop(e), setPaletteOpen(false))}
            />
            <div className="fb-palette">
              {NODE_PALETTE.map((c) => (
                <button
                  key={c}
                  type="button"
                  className={`fb-swatch${swatchActive(c, color, data.colorOverride) ? " active" : ""}`}
                  style={{ background: c }}
                  aria-label={c}
                  onClick={() => setOverride(swatchOverride(c, def.color))}
                />
              ))}
              <button
                type="button"
                className={`fb-swatch custom${customActive(data.colorOverride) ? " active" : ""}`}
                aria-label={T.colorCustom}
                title={T.colorCustom}
                onClick={() => colorRef.current?.click()}
              />
              <input
                ref={colorRef}
                type="color"
                hidden
                value={customValue(color, def.color)}
                onChange={(e) => setOverride(e.target.value)}
              />
              <button
                type="button"
                className={`fb-auto${data.colorOverride ? "" : " active"}`}
                title={T.colorAutoTip}
                onClick={() => setOverride(null)}
              >
                {T.colorAuto}
              </button>
            </div>
          </>
        ) : null}
      </span>
      {multiOpen && MultiAngle
        ? createPortal(
            <MultiAngle data={data} onClose={() => setMultiOpen(false)} />,
            document.body,
          )
        : null}
    </div>
  );
}
