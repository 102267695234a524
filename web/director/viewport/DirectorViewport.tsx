// The director's main 3D view: the canvas and everything laid over it.
import { useEffect, useMemo, useRef, useState } from "react";
import { cameraViewAt } from "../model/tracking";
import type { CameraSnapshot } from "../model/records";
import { useDirectorStore } from "../store";
import { registerViewportHandle, unregisterViewportHandle } from "../viewportServices";
import { aspectRatioValue, FRAME_BOTTOM_PADDING, type Insets } from "./aspectFrame";
import { applyBenchmarkScene } from "./benchmark";
import { AspectFrameOverlay, MotionMonitor, PilotHud, ViewportGizmo } from "./overlays";
import {
  automaticStartProfile,
  deviceFacts,
  readBenchmarkMode,
  resolvePerformanceProfile,
} from "./performance";
import {
  activeCamera,
  DEFAULT_DIRECTOR_VIEW,
  DirectorRuntime,
  playbackFacts,
  stageFrameInsets,
} from "./runtime";
import { STAGE_TEXTS as T } from "./texts";
import "./viewport.css";

export function DirectorViewport() {
  const host = useRef<HTMLDivElement>(null);
  const runtime = useRef<DirectorRuntime | null>(null);
  const [lost, setLost] = useState(false);
  const [failed, setFailed] = useState(false);
  const [panorama, setPanorama] = useState("idle");
  const [committed, setCommitted] = useState<CameraSnapshot>(DEFAULT_DIRECTOR_VIEW);
  const [aspect, setAspect] = useState(16 / 9);
  const [activeProfile, setActiveProfile] = useState<string>(() => "");
  // while a video export renders off-screen, the main canvas and the monitor draw nothing
  const [exporting, setExporting] = useState(false);
  const benchmark = useMemo(() => readBenchmarkMode(globalThis.location?.search), []);
  const facts = useMemo(() => deviceFacts(), []);
  const stored = useDirectorStore((s) => s.performanceProfile);
  // the context attributes stay those of the first profile for the viewport's whole life
  const creation = useMemo(
    () => resolvePerformanceProfile(useDirectorStore.getState().performanceProfile, facts),
    [facts],
  );
  const startProfile = automaticStartProfile(facts);

  const s = useDirectorStore();
  const piloting = s.cameraPilotMode !== "idle";
  const play = playbackFacts(s);
  const previewing = s.motionStudioOpen && s.viewMode === "camera" && play.cameraMoves && !piloting;

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    let made: DirectorRuntime | null = null;
    let cancelled = false;
    const start = () => {
      if (cancelled) return;
      try {
        made = new DirectorRuntime(
          el,
          {
            onContextLost: setLost,
            onPanorama: setPanorama,
            onSnapshot: setCommitted,
            onProfile: setActiveProfile,
            onPaused: setExporting,
            onCanvas: () => setAspect(el.clientWidth / Math.max(1, el.clientHeight) || 16 / 9),
          },
          {
            creation,
            initialProfile: startProfile,
            governed: useDirectorStore.getState().performanceProfile === "auto" && !benchmark,
            benchmark,
          },
        );
      } catch {
        setFailed(true);
        return;
      }
      runtime.current = made;
      registerViewportHandle(made.handle());
    };
    // a benchmark builds its own stage first, with the scene's writes suspended
    if (benchmark) void applyBenchmarkScene(benchmark).then(start, start);
    else start();
    return () => {
      cancelled = true;
      unregisterViewportHandle();
      made?.dispose();
      runtime.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the canvas is made once; profile changes only move its pixel ratio
  }, []);

  useEffect(() => {
    const r = runtime.current;
    if (!r) return;
    r.setGoverned(stored === "auto" && !benchmark);
    if (stored !== "auto") r.applyProfile(resolvePerformanceProfile(stored, facts));
    else r.applyProfile(resolvePerformanceProfile("auto", facts));
  }, [stored, benchmark, facts]);

  const insets: Insets = stageFrameInsets(s);
  const camera = activeCamera(s);
  const shot = camera
    ? (() => {
        const v = cameraViewAt(camera, s.project.objects, s.cameraMotionProgress, s.project.scene);
        return s.finishedShotFov ? { ...v, fov: s.finishedShotFov } : v;
      })()
    : null;
  const shown = s.viewMode === "camera" && shot ? shot : committed;
  const ratio = aspectRatioValue(s.viewportAspectRatio) ?? aspect;
  const monitor = s.motionStudioOpen && play.cameraMoves && !piloting && !exporting;
  const locked = s.project.objects.find((o) => o.id === s.cameraPilotLockedTargetId);
  const hovered = s.project.objects.find((o) => o.id === s.cameraPilotHoveredTargetId);
  const handlers = () => runtime.current?.startPilotHandlers();

  return (
    <div
      className="canvas-frame"
      data-benchmark-mode={benchmark ?? "off"}
      data-performance-profile={activeProfile || creation.id}
    >
      <div ref={host} className="director-canvas" />
      {failed && (
        <div className="viewport-error-card" role="status">
          <strong>{T.noWebgl}</strong>
        </div>
      )}
      {lost && (
        <div className="viewport-context-lost" role="status">
          {T.contextLost}
        </div>
      )}
      {panorama === "error" && (
        <div className="viewport-error-card" role="status">
          <strong>{T.panoramaFailed}</strong>
          <span>{T.panoramaHint}</span>
        </div>
      )}
      <AspectFrameOverlay
        ratio={s.viewportAspectRatio}
        bottomPadding={FRAME_BOTTOM_PADDING}
        showRuleOfThirds={s.viewportRuleOfThirdsEnabled}
        onToggleRuleOfThirds={(on) =>
          useDirectorStore.getState().setViewportRuleOfThirdsEnabled(on)
        }
        safeAreaInsets={insets}
      />
      {!piloting && !previewing && (
        <>
          <ViewportGizmo
            snapshot={shown}
            rightOffset={s.motionStudioOpen ? 380 : 0}
            onView={(view) => {
              const store = useDirectorStore.getState();
              if (store.viewMode !== "director") store.setViewMode("director");
              runtime.current?.loadDirectorView(view);
            }}
          />
          {/* ViewportToolbar */}
        </>
      )}
      {/* MotionStudio */}
      {monitor && (
        <MotionMonitor
          mainMode={s.viewMode}
          ratio={ratio}
          antialias={creation.antialias}
          dpr={creation.monitorDpr}
          director={committed}
          shotFov={shot?.fov ?? null}
          shownFov={s.viewMode === "director" ? (shot?.fov ?? null) : committed.fov}
        />
      )}
      {/* ObjectMotionTransport */}
      {piloting && (
        <PilotHud
          lockedTargetName={locked?.name ?? (s.cameraPilotLockedPoint ? T.lockedPoint : null)}
          pointedTargetName={hovered?.name ?? null}
          onExit={() => handlers()?.onExit()}
          onRecord={() => handlers()?.onRecord()}
        />
      )}
    </div>
  );
}
