// The stage of the multi-angle dialog: the 3D view, its labels, the draggable camera handle and
// the fallback when the page cannot draw in 3D.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { Camera } from "lucide-react";
import type { AngleSettings } from "./angles";
import { dragAngles, handleKeyPatch } from "./stageControls";
import { STAGE_LABELS, StageView, type PictureStatus, type StageOverlay } from "./stageView";
import { MULTI_ANGLE_TEXTS as T } from "./texts";

export interface MultiAngleStageProps {
  src: string;
  settings: AngleSettings;
  disabled: boolean;
  onChange: (patch: Partial<AngleSettings>) => void;
}

interface Drag {
  pointerId: number;
  x: number;
  y: number;
  azimuth: number;
  elevation: number;
}

const NO_OVERLAY: StageOverlay = { labels: [], handle: null };

export function MultiAngleStage({ src, settings, disabled, onChange }: MultiAngleStageProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<StageView | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const [failed, setFailed] = useState(false);
  const [overlay, setOverlay] = useState<StageOverlay>(NO_OVERLAY);
  const [status, setStatus] = useState<PictureStatus>("none");
  // The first settings and picture are handed over right after the view is made; later ones by
  // the effects below.
  const latest = useRef({ src, settings, disabled });
  useEffect(() => {
    latest.current = { src, settings, disabled };
  });

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    let view: StageView;
    try {
      view = new StageView(host, {
        onOverlay: setOverlay,
        onStatus: setStatus,
        onLost: () => setFailed(true),
      });
    } catch {
      setFailed(true);
      return;
    }
    viewRef.current = view;
    view.setSettings(latest.current.settings);
    view.setDisabled(latest.current.disabled);
    view.setSource(latest.current.src);
    return () => {
      viewRef.current = null;
      view.dispose();
    };
  }, []);

  useEffect(() => viewRef.current?.setSettings(settings), [settings]);
  useEffect(() => viewRef.current?.setDisabled(disabled), [disabled]);
  useEffect(() => viewRef.current?.setSource(src), [src]);

  const camera = settings.viewMode === "camera";

  const endDrag = (e: PointerEvent<HTMLButtonElement>) => {
    const drag = dragRef.current;
    if (!drag || drag.pointerId !== e.pointerId) return;
    dragRef.current = null;
    viewRef.current?.setDragging(false);
  };

  const handleProps = {
    type: "button" as const,
    className: "ma-handle",
    title: T.handleTitle,
    "aria-label": T.handleTitle,
    disabled,
    onPointerDown: (e: PointerEvent<HTMLButtonElement>) => {
      if (disabled || e.button !== 0) return;
      e.preventDefault();
      e.currentTarget.setPointerCapture?.(e.pointerId);
      dragRef.current = {
        pointerId: e.pointerId,
        x: e.clientX,
        y: e.clientY,
        azimuth: settings.azimuth,
        elevation: settings.elevation,
      };
      viewRef.current?.setDragging(true);
    },
    onPointerMove: (e: PointerEvent<HTMLButtonElement>) => {
      const drag = dragRef.current;
      if (!drag || drag.pointerId !== e.pointerId || disabled) return;
      onChange(dragAngles(drag, e.clientX - drag.x, e.clientY - drag.y));
    },
    onPointerUp: endDrag,
    onPointerCancel: endDrag,
    onLostPointerCapture: endDrag,
    onKeyDown: (e: KeyboardEvent<HTMLButtonElement>) => {
      if (disabled) return;
      const patch = handleKeyPatch(e.key, e.shiftKey, settings);
      if (!patch) return;
      e.preventDefault();
      e.stopPropagation();
      onChange(patch);
    },
  };

  const handleStyle = camera
    ? { left: 30, top: 30 }
    : overlay.handle
      ? { left: `${overlay.handle.left}%`, top: `${overlay.handle.top}%` }
      : null;

  return (
    <div className="ma-stage-wrap">
      <div className={`ma-stage${camera ? " camera" : ""}`} ref={hostRef}>
        {failed ? (
          <div className="ma-stage-fallback" role="status">
            {T.stageUnavailable}
          </div>
        ) : (
          <>
            {camera
              ? null
              : STAGE_LABELS.map((l, i) => {
                  const p = overlay.labels[i];
                  return p ? (
                    <span
                      key={l.text}
                      className="ma-stage-label"
                      style={{ left: `${p.left}%`, top: `${p.top}%` }}
                    >
                      {l.text}
                    </span>
                  ) : null;
                })}
            {camera ? <span className="ma-corner-label">{T.cornerLabel}</span> : null}
            {handleStyle ? (
              <button {...handleProps} style={handleStyle}>
                <Camera size={16} />
              </button>
            ) : null}
            {status === "loading" || status === "failed" ? (
              <span className="ma-stage-status">
                {status === "loading" ? T.pictureLoading : T.pictureFailed}
              </span>
            ) : null}
          </>
        )}
      </div>
      <div className="ma-note ma-stage-hint">{camera ? T.hintCamera : T.hintOrbit}</div>
    </div>
  );
}
