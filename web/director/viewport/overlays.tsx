// What lies over the main canvas: the aspect frame, the axis buttons, the pilot's HUD and the
// draggable monitor window.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent,
} from "react";
import { Matrix4, Quaternion, Vector3 } from "three";
import type { CameraSnapshot, Vec3 } from "../model/records";
import { useDirectorStore } from "../store";
import { aspectFrameRect, type FrameRect, type Insets } from "./aspectFrame";
import { MonitorView } from "./monitor";
import { PILOT_TEXTS as P, STAGE_TEXTS as T } from "./texts";

export function AspectFrameOverlay({
  ratio,
  bottomPadding = 40,
  showRuleOfThirds = false,
  onToggleRuleOfThirds,
  safeAreaInsets,
}: {
  ratio: string;
  bottomPadding?: number;
  showRuleOfThirds?: boolean;
  onToggleRuleOfThirds?: (on: boolean) => void;
  safeAreaInsets?: Insets;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    let frame = 0;
    let retry: ReturnType<typeof setTimeout> | null = null;
    const measure = () => {
      frame = 0;
      const w = el.clientWidth;
      const h = el.clientHeight;
      setSize((s) => (s.w === w && s.h === h ? s : { w, h }));
      if (w === 0 && h === 0) retry ??= setTimeout(() => ((retry = null), schedule()), 60);
    };
    const schedule = () => {
      frame ||= requestAnimationFrame(measure);
    };
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(schedule) : null;
    observer?.observe(el);
    window.addEventListener("resize", schedule);
    return () => {
      cancelAnimationFrame(frame);
      if (retry) clearTimeout(retry);
      observer?.disconnect();
      window.removeEventListener("resize", schedule);
    };
  }, []);
  const rect: FrameRect | null = aspectFrameRect(
    ratio,
    size.w,
    size.h,
    bottomPadding,
    safeAreaInsets,
  );
  const px = (v: number) => `${v}px`;
  return (
    <div ref={ref} className="viewport-aspect-layer">
      {rect && (
        <>
          <div
            className="viewport-aspect-mask"
            aria-label={T.aspectMask}
            aria-hidden="true"
            style={
              {
                "--viewport-aspect-frame-left": px(rect.left),
                "--viewport-aspect-frame-top": px(rect.top),
                "--viewport-aspect-frame-width": px(rect.width),
                "--viewport-aspect-frame-height": px(rect.height),
              } as CSSProperties
            }
          />
          <div
            className="viewport-aspect-frame-shell"
            aria-label={T.aspectFrame}
            data-aspect-ratio={ratio}
            style={{ left: rect.left, top: rect.top, width: rect.width, height: rect.height }}
          >
            <button
              type="button"
              className={`viewport-aspect-guide-toggle${showRuleOfThirds ? " is-active" : ""}`}
              aria-label={showRuleOfThirds ? T.thirdsOff : T.thirdsOn}
              aria-pressed={showRuleOfThirds}
              onClick={() => onToggleRuleOfThirds?.(!showRuleOfThirds)}
            >
              #
            </button>
            {showRuleOfThirds && (
              <div className="viewport-thirds" aria-label={T.thirds}>
                {[1, 2].map((i) => (
                  <span
                    key={`v${i}`}
                    className="viewport-thirds-v"
                    aria-label={T.thirdsVertical}
                    style={{ left: `${(i * 100) / 3}%` }}
                  />
                ))}
                {[1, 2].map((i) => (
                  <span
                    key={`h${i}`}
                    className="viewport-thirds-h"
                    aria-label={T.thirdsHorizontal}
                    style={{ top: `${(i * 100) / 3}%` }}
                  />
                ))}
              </div>
            )}
          </div>
        </>
      )}
    </div>
  );
}

const GIZMO_BUTTONS: readonly { label: string; className: string; direction: Vec3 }[] = [
  { label: "切换到 X 正向视图", className: "is-x-positive", direction: [1, 0, 0] },
  { label: "切换到 Y 正向视图", className: "is-y-positive", direction: [0, 1, 0] },
  { label: "切换到 Z 正向视图", className: "is-z-positive", direction: [0, 0, 1] },
  { label: "切换到 X 反向视图", className: "is-x-negative", direction: [-1, 0, 0] },
  { label: "切换到 Y 反向视图", className: "is-y-negative", direction: [0, -1, 0] },
  { label: "切换到 Z 反向视图", className: "is-z-negative", direction: [0, 0, -1] },
];
const AXIS_COLOURS = ["#E56C5B", "#6CDB7A", "#7AA7FF"];
const r6 = (v: number) => Number(v.toFixed(6));

/** The mirrored camera's rotation: placed at position − target, looking at the origin. */
function mirroredView(s: CameraSnapshot): Quaternion {
  const eye = new Vector3(...s.position).sub(new Vector3(...s.target));
  if (eye.lengthSq() === 0) eye.set(0, 0, 1);
  const up =
    Math.abs(eye.clone().normalize().y) > 0.999
      ? new Vector3(0, 0, -Math.sign(eye.y))
      : new Vector3(0, 1, 0);
  return new Quaternion().setFromRotationMatrix(new Matrix4().lookAt(eye, new Vector3(), up));
}

/** The snapshot a gizmo button turns the view to: same target and distance, along its axis. */
export function gizmoButtonView(s: CameraSnapshot, direction: Vec3): CameraSnapshot {
  const target = new Vector3(...s.target);
  const distance = Math.max(new Vector3(...s.position).distanceTo(target), 0.000001);
  const dir = new Vector3(...direction);
  if (dir.lengthSq() === 0) dir.set(0, 0, 1);
  const p = target.clone().addScaledVector(dir.normalize(), distance);
  return { fov: s.fov, position: [r6(p.x), r6(p.y), r6(p.z)], target: [...s.target] as Vec3 };
}

export function ViewportGizmo({
  snapshot,
  rightOffset,
  onView,
}: {
  snapshot: CameraSnapshot;
  rightOffset: number;
  onView: (s: CameraSnapshot) => void;
}) {
  const inverse = mirroredView(snapshot).invert();
  const placed = GIZMO_BUTTONS.map((b) => {
    const v = new Vector3(...b.direction).applyQuaternion(inverse);
    return { ...b, x: v.x, y: v.y, z: v.z };
  });
  return (
    <div
      className="viewport-gizmo-overlay"
      aria-label={T.gizmo}
      role="group"
      style={{ right: 20 + rightOffset }}
    >
      <svg className="viewport-gizmo-axes" width={80} height={80} aria-hidden="true">
        {placed.slice(0, 3).map((b, i) => (
          <line
            key={b.className}
            x1={40}
            y1={40}
            x2={40 + b.x * 25}
            y2={40 - b.y * 25}
            stroke={AXIS_COLOURS[i]}
            strokeWidth={2}
          />
        ))}
      </svg>
      <div className="viewport-gizmo-buttons" aria-label={T.gizmoButtons}>
        {placed.map((b, i) => (
          <button
            key={b.className}
            type="button"
            className={`viewport-gizmo-button ${b.className}`}
            aria-label={b.label}
            title={b.label}
            style={{
              left: 40 + b.x * 25 - 7.5,
              top: 40 - b.y * 25 - 7.5,
              zIndex: Math.round((b.z + 1) * 100),
              background: AXIS_COLOURS[i % 3],
              opacity: i < 3 ? 1 : 0.55,
            }}
            onClick={() => onView(gizmoButtonView(snapshot, b.direction))}
          >
            {i < 3 ? "XYZ"[i] : ""}
          </button>
        ))}
      </div>
    </div>
  );
}

export function PilotHud({
  lockedTargetName,
  pointedTargetName,
  onExit,
  onRecord,
}: {
  lockedTargetName: string | null;
  pointedTargetName: string | null;
  onExit: () => void;
  onRecord: () => void;
}) {
  const state = lockedTargetName ? " is-locked" : pointedTargetName ? " is-pointing" : "";
  const crosshair = lockedTargetName
    ? P.crosshairLocked(lockedTargetName)
    : pointedTargetName
      ? P.crosshairPointing(pointedTargetName)
      : P.crosshairFree;
  const tag = lockedTargetName
    ? P.tagLocked(lockedTargetName)
    : pointedTargetName
      ? P.tagPointing(pointedTargetName)
      : P.tagFree;
  return (
    <div className="pilot-hud" aria-label={P.hud}>
      <div className="pilot-status" role="status">
        <span className="pilot-status-dot" />
        {P.mode}
      </div>
      <div className={`pilot-crosshair${state}`} aria-label={crosshair}>
        {["is-top", "is-right", "is-bottom", "is-left"].map((c) => (
          <span key={c} className={`pilot-crosshair-line ${c}`} />
        ))}
        <span className="pilot-crosshair-center" />
        <span className="pilot-target-name">{tag}</span>
      </div>
      <div className="pilot-keyboard-help" aria-label={P.keys}>
        <span>
          <kbd>W A S D</kbd> 移动
        </span>
        <span>
          <kbd>E</kbd> 上升 · <kbd>Q</kbd> 下降
        </span>
        <span>
          <kbd>空格</kbd> 播放/暂停
        </span>
        <span>
          <kbd>F</kbd> 锁定主体 / 空间点
        </span>
        <span>
          <kbd>滚轮</kbd> 调整远近
        </span>
      </div>
      <div className="pilot-hud-actions">
        <button
          type="button"
          className="pilot-hud-secondary"
          aria-label={P.exitLabel}
          onClick={onExit}
        >
          {P.exit}
        </button>
        <button
          type="button"
          className="pilot-hud-primary"
          aria-label={P.recordLabel}
          onClick={onRecord}
        >
          {P.record}
        </button>
      </div>
    </div>
  );
}

/** Where the monitor may sit: inside the window, clear of its edges. */
export function clampMonitorPosition(x: number, y: number, width: number, height: number) {
  const w = Math.min(320, Math.max(220, width - 640));
  return {
    x: Math.min(Math.max(8, width - w - 8), Math.max(8, x)),
    y: Math.min(Math.max(8, height - 230), Math.max(8, y)),
    w,
  };
}

function FovRow({
  label,
  name,
  value,
  fallback,
  reset,
  onChange,
}: {
  label: string;
  name: string;
  value: number | null;
  fallback: number;
  reset: string;
  onChange: (v: number | null) => void;
}) {
  const shown = Math.round(value ?? fallback);
  return (
    <div className="motion-monitor-fov" role="group" aria-label={`${label} FOV 设置`}>
      <span>{label}</span>
      <input
        type="range"
        min={10}
        max={120}
        step={1}
        aria-label={name}
        value={shown}
        onChange={(e) => onChange(Number(e.currentTarget.value))}
      />
      <span className="motion-monitor-fov-value">{shown}°</span>
      <button type="button" disabled={value === null} onClick={() => onChange(null)}>
        {reset}
      </button>
    </div>
  );
}

export function MotionMonitor({
  mainMode,
  ratio,
  antialias,
  dpr,
  director,
  shotFov,
  shownFov,
}: {
  mainMode: "director" | "camera";
  ratio: number;
  antialias: boolean;
  dpr: number;
  director: CameraSnapshot;
  /** The shot pose's own fov, and the fov of the view the monitor shows. */
  shotFov: number | null;
  shownFov: number | null;
}) {
  const finishedShotFov = useDirectorStore((s) => s.finishedShotFov);
  const motionMonitorFov = useDirectorStore((s) => s.motionMonitorFov);
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<MonitorView | null>(null);
  const [pos, setPos] = useState({ x: 214, y: 18 });
  const frame = useRef<HTMLElement>(null);
  // 214 is 18 px right of a side panel laid over the stage; the desk puts its panels beside the
  // stage, so the monitor starts 18 px inside the stage's own column there, and below the
  // toolbar, whose first buttons it would otherwise cover.
  useLayoutEffect(() => {
    const el = frame.current;
    const column = el?.closest(".viewport-column");
    if (!el || !column) return;
    const at = el.getBoundingClientRect();
    const origin = { x: at.left - 214, y: at.top - 18 };
    const area = column.getBoundingClientRect();
    const toolbar = column.querySelector(".viewport-toolbar")?.getBoundingClientRect();
    const top =
      toolbar && toolbar.height > 0 ? Math.max(area.top, toolbar.bottom) + 10 : area.top + 18;
    const c = clampMonitorPosition(
      area.left - origin.x + 18,
      top - origin.y,
      window.innerWidth,
      window.innerHeight,
    );
    setPos({ x: c.x, y: c.y });
  }, []);
  const drag = useRef<{ id: number; dx: number; dy: number } | null>(null);
  const directorRef = useRef(director);
  const dprRef = useRef(dpr);
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    try {
      view.current = new MonitorView(el, mainMode, {
        antialias,
        dpr: dprRef.current,
        director: directorRef.current,
      });
    } catch {
      view.current = null;
    }
    return () => {
      view.current?.dispose();
      view.current = null;
    };
  }, [mainMode, antialias]);
  useEffect(() => view.current?.setDpr(dpr), [dpr]);
  const { w } = clampMonitorPosition(pos.x, pos.y, window.innerWidth, window.innerHeight);
  const move = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    const c = clampMonitorPosition(
      e.clientX - d.dx,
      e.clientY - d.dy,
      window.innerWidth,
      window.innerHeight,
    );
    setPos({ x: c.x, y: c.y });
  };
  const end = () => (drag.current = null);
  const finished = mainMode === "director";
  return (
    <section
      ref={frame}
      className="motion-monitor"
      aria-label={finished ? "成片实时监看" : "路线实时监看"}
      style={{ left: pos.x, top: pos.y, width: w }}
    >
      <header
        className="motion-monitor-header"
        aria-label="拖动监看窗口"
        onPointerDown={(e) => {
          drag.current = { id: e.pointerId, dx: e.clientX - pos.x, dy: e.clientY - pos.y };
          (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={move}
        onPointerUp={end}
        onPointerCancel={end}
      >
        <span>{finished ? "成片监看" : "路线监看"}</span>
        <span className="motion-monitor-hint">拖动</span>
      </header>
      <div ref={host} className="motion-monitor-view" style={{ aspectRatio: String(ratio) }} />
      <FovRow
        label="看成片"
        name="看成片 FOV"
        value={finishedShotFov}
        fallback={shotFov ?? 50}
        reset="跟随轨迹"
        onChange={(v) => useDirectorStore.getState().setFinishedShotFov(v)}
      />
      <FovRow
        label="小窗"
        name="小窗 FOV"
        value={motionMonitorFov}
        fallback={shownFov ?? 50}
        reset="跟随原视角"
        onChange={(v) => useDirectorStore.getState().setMotionMonitorFov(v)}
      />
    </section>
  );
}
