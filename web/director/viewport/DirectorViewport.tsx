// The director's main 3D view: the canvas and everything laid over it.
import { useMemo, useRef, useState } from "react";
import { cameraViewAt } from "../model/tracking";
import type { CameraSnapshot } from "../model/records";
import { useDirectorStore } from "../store";
import { aspectRatioValue, FRAME_BOTTOM_PADDING, type Insets } from "./aspectFrame";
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
import { useDirectorRuntime } from "./useDirectorRuntime";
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

  useDirectorRuntime(host, runtime, {
    hooks: {
      onContextLost: setLost,
      onPanorama: setPanorama,
      onSnapshot: setCommitted,
      onProfile: setActiveProfile,
      onPaused: setExporting,
      onCanvas: (el) => setAspect(el.clientWidth / Math.max(1, el.clientHeight) || 16 / 9),
    },
    creation,
    startProfile,
    benchmark,
    stored,
    facts,
    onFailed: () => setFailed(true),
  });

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
      <ViewportNotices failed={failed} lost={lost} panorama={panorama} />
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

/** What the view says in place of the stage: no WebGL, a lost context, a panorama that failed. */
function ViewportNotices({
  failed,
  lost,
  panorama,
}: {
  failed: boolean;
  lost: boolean;
  panorama: string;
}) {
  return (
    <>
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
    </>
  );
}
