import { useEffect } from "react";
import { primaryCameraKeyframeId, primaryObjectId, useDirectorStore } from "../store";
import { STUDIO_TEXTS as T } from "../deskTexts";
import { buildCameraPathTemplate } from "../model/templates";
import { cameraPath, motionToPlay, objectTransformAt } from "../model/paths";
import {
  objectFocusPoint,
  type CameraSnapshot,
  type SceneObject,
  type ViewMode,
} from "../model/records";
import { activeCameraOf } from "./shellClasses";
import { TemplatePanel } from "./MotionTemplates";
import { exportReference, moveKey, useStudioState, type StudioState } from "./motionStudioState";
import { shownSceneKey } from "../sceneTarget";
import { MotionRoute } from "./MotionRoute";
import { MotionSettings } from "./MotionSettings";
import { QuotedText } from "../../frame/shells/QuotedText";

const KEYS: [string, string][] = [
  ["WASD", "移动"],
  ["E", "上升"],
  ["Q", "下降"],
  ["空格", "播放 / 暂停人物"],
  ["鼠标", "看向"],
  ["F", "锁定"],
  ["Enter", "记录"],
];
const DEFAULT_VIEW: CameraSnapshot = { fov: 50, position: [0, 1.55, 5.4], target: [0, 1.05, 0] };

const trackable = (objects: readonly SceneObject[]) =>
  objects.filter((o) => o.visible && o.kind !== "camera");

export interface MotionStudioProps {
  getViewportCameraSnapshot: () => CameraSnapshot | undefined;
  onLoadCameraSnapshot?: (snapshot: CameraSnapshot) => void;
  onStartPilot?: (keyframeId: string | null) => void;
}

/** The camera-move workbench: kept mounted, so its settings survive closing and reopening. */
export function MotionStudio(props: MotionStudioProps) {
  const open = useDirectorStore((s) => s.motionStudioOpen);
  const hasCamera = useDirectorStore((s) => s.project.cameras.length > 0);
  const view = () => props.getViewportCameraSnapshot() ?? DEFAULT_VIEW;
  useEffect(() => {
    if (open) useDirectorStore.getState().ensureMotionCamera(view());
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the view is read when the bench opens, not followed
  }, [open]);
  const state = useStudioState();
  if (!open || !hasCamera) return null;
  return <MotionStudioPanel {...props} state={state} view={view} />;
}

function MotionStudioPanel({
  state: st,
  view,
  onLoadCameraSnapshot,
  onStartPilot,
}: MotionStudioProps & { state: StudioState; view: () => CameraSnapshot }) {
  const camera = useDirectorStore((s) => activeCameraOf(s));
  const objects = useDirectorStore((s) => s.project.objects);
  const actionPreview = useDirectorStore((s) => s.characterActionPreview);
  const selectedObjectId = useDirectorStore(primaryObjectId);
  const selectedKeyframeId = useDirectorStore(primaryCameraKeyframeId);
  const playing = useDirectorStore((s) => s.cameraMotionPlaying);
  const viewMode = useDirectorStore((s) => s.viewMode);
  const piloting = useDirectorStore((s) => s.cameraPilotMode !== "idle");
  const targets = trackable(objects);

  // A selected trackable object becomes the subject of the one-click moves.
  const { setSubjectId } = st;
  useEffect(() => {
    if (selectedObjectId && targets.some((o) => o.id === selectedObjectId)) {
      setSubjectId(selectedObjectId);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of selection moves the subject
  }, [selectedObjectId, setSubjectId]);

  if (!camera) return null;
  const s = () => useDirectorStore.getState();
  const path = cameraPath(camera);
  const keyframes = path.keyframes;
  const { playable } = motionToPlay(camera, objects, actionPreview);
  const exportWhy = keyframes.length < 2 ? T.needTwoPoints : null;
  const previewWhy = playable ? null : T.needTwoPoints;
  const selectedIndex = keyframes.findIndex((k) => k.id === selectedKeyframeId);
  const selected = selectedIndex >= 0 ? keyframes[selectedIndex] : null;
  const speed = path.speedMode ?? (path.easing === "linear" ? "uniform" : "soft");

  const build = (templateId: string, snapshot: CameraSnapshot, subject: string, scale: number) => {
    const target = targets.find((o) => o.id === subject);
    const focusAt = (t: number) =>
      target
        ? objectFocusPoint({ ...target, transform: objectTransformAt(target, t, path.duration) })
        : snapshot.target;
    const patch = buildCameraPathTemplate({
      cameraId: camera.id,
      focusAt,
      scale,
      snapshot,
      targetObjectId: target?.id ?? null,
      targetBodyPart: target?.kind === "character" ? "chest" : "center",
      templateId,
    });
    s().setCameraMotionPlaying(false);
    s().setCameraMotionProgress(0);
    st.setBatch(false);
    s().updateCameraMotionPath(camera.id, patch);
    const first = cameraPath(s().project.cameras.find((c) => c.id === camera.id)!).keyframes[0];
    if (first) s().selectCameraMotionKeyframe(first.id);
  };
  // Only the shown camera's own move is built again; a camera without one keeps its points.
  const key = moveKey(shownSceneKey(), camera.id);
  const move = st.moves[key];
  const rebuild = (subject: string, scale: number) => {
    if (move) build(move.templateId, move.snapshot, subject, scale);
  };

  const preview = (mode: "director" | "camera") => {
    if (!playable) return;
    if (playing && viewMode === mode) return s().setCameraMotionPlaying(false);
    s().setViewMode(mode);
    if (s().cameraMotionProgress >= 0.999) s().setCameraMotionProgress(0);
    s().setCameraMotionPlaying(true);
  };

  const runExport = () => {
    if (keyframes.length >= 2 && !st.exporting) void exportReference(st, camera.name);
  };

  return (
    <aside className={`motion-studio${piloting ? " is-piloting" : ""}`} aria-label={T.title}>
      <StudioHeader
        exportOpen={st.exportOpen}
        onExportToggle={() => st.setExportOpen(!st.exportOpen)}
      />
      {st.exportOpen ? (
        <ExportPanel st={st} why={exportWhy} blocked={keyframes.length < 2} onExport={runExport} />
      ) : null}
      <PreviewPanel
        playable={playable}
        playing={playing}
        viewMode={viewMode}
        why={previewWhy}
        onPreview={preview}
      />
      <div className="motion-studio-body">
        <TemplatePanel
          st={st}
          targets={targets}
          onSubject={(id) => rebuild(id, st.scale)}
          onScale={(v) => rebuild(st.subjectId, v)}
          activeTemplate={move?.templateId ?? null}
          onApply={(id) => {
            const snapshot = view();
            st.rememberMove(key, { snapshot, templateId: id });
            build(id, snapshot, st.subjectId, st.scale);
          }}
        />
        <MakeActions
          onStartPilot={() => (onStartPilot ? onStartPilot(null) : s().startCameraPilot("pilot"))}
          onAddCurrent={() => s().recordCameraMotionSnapshot(camera.id, view())}
        />
        <MotionRoute
          camera={camera}
          selected={selected}
          selectedIndex={selectedIndex}
          custom={speed === "custom"}
          batch={st.batch}
          setBatch={st.setBatch}
          arrivalText={st.arrivalText}
          setArrivalText={st.setArrivalText}
          onAddCurrent={() => s().recordCameraMotionSnapshot(camera.id, view())}
          onLoadCameraSnapshot={onLoadCameraSnapshot}
          onStartPilot={onStartPilot}
        />
        <MotionSettings
          camera={camera}
          selected={selected}
          selectedIndex={selectedIndex}
          speed={speed}
          targets={targets}
        />
      </div>
    </aside>
  );
}

/** The bench's title, its export toggle and its close button. */
function StudioHeader({
  exportOpen,
  onExportToggle,
}: {
  exportOpen: boolean;
  onExportToggle: () => void;
}) {
  const s = useDirectorStore.getState;
  return (
    <header className="motion-studio-header">
      <div className="motion-studio-heading">
        <span className="motion-studio-icon" />
        <strong>{T.title}</strong>
        <span>{T.subtitle}</span>
      </div>
      <div className="motion-studio-header-actions">
        <button
          type="button"
          className="motion-studio-export"
          aria-label={T.exportToggleName}
          aria-expanded={exportOpen}
          onClick={onExportToggle}
        >
          {T.exportToggle}
        </button>
        <button
          type="button"
          className="motion-studio-close"
          aria-label={T.close}
          onClick={() => {
            s().stopCameraPilot();
            s().setMotionStudioOpen(false);
          }}
        >
          ×
        </button>
      </div>
    </header>
  );
}

/** The two previews: the route seen from the director's view, and the shot through the camera. */
function PreviewPanel({
  playable,
  playing,
  viewMode,
  why: previewWhy,
  onPreview,
}: {
  playable: boolean;
  playing: boolean;
  viewMode: ViewMode;
  why: string | null;
  onPreview: (mode: "director" | "camera") => void;
}) {
  return (
    <div className="motion-preview-panel" role="group" aria-label={T.previewPanel}>
      <div className="motion-block-heading">
        <strong>{T.previewHeading}</strong>
        <span>{T.previewSub}</span>
      </div>
      <div className="motion-preview-options motion-why" title={previewWhy ?? undefined}>
        {(
          [
            ["director", T.seeRoute, T.seeRouteSub, T.seeRouteName, T.pauseRouteName],
            ["camera", T.seeShot, T.seeShotSub, T.seeShotName, T.pauseShotName],
          ] as const
        ).map(([mode, label, sub, name, pauseName]) => {
          const running = playing && viewMode === mode;
          return (
            <button
              key={mode}
              type="button"
              className={`motion-preview-option is-${mode}${viewMode === mode ? " is-active" : ""}`}
              disabled={!playable}
              aria-label={running ? pauseName : name}
              aria-describedby={previewWhy ? "motion-preview-why" : undefined}
              onClick={() => onPreview(mode)}
            >
              <strong>{running ? T.pause : label}</strong>
              <span>{sub}</span>
            </button>
          );
        })}
      </div>
      <WhyLine id="motion-preview-why" why={previewWhy} />
    </div>
  );
}

/** Making the path by hand: flying the camera, or adding the current view as a point. */
function MakeActions({
  onStartPilot,
  onAddCurrent,
}: {
  onStartPilot: () => void;
  onAddCurrent: () => void;
}) {
  return (
    <>
      <div className="motion-studio-primary-actions">
        <strong>{T.make}</strong>
        <span>{T.makeSub}</span>
        <button
          type="button"
          className="motion-primary-button"
          aria-label={T.startPilot}
          onClick={onStartPilot}
        >
          {T.startPilot} <span>{T.startPilotSub}</span>
        </button>
        <button
          type="button"
          className="motion-add-current"
          aria-label={T.addCurrentName}
          onClick={onAddCurrent}
        >
          {T.addCurrent}
        </button>
      </div>
      <dl className="motion-key-help" aria-label={T.keyHelp}>
        {KEYS.map(([key, what]) => (
          <div key={key}>
            <dt>{key}</dt>
            <dd>{what}</dd>
          </div>
        ))}
      </dl>
    </>
  );
}

/** The export's quality, frame rate and start, with why it cannot start yet. */
function ExportPanel({
  st,
  why,
  blocked,
  onExport,
}: {
  st: StudioState;
  why: string | null;
  blocked: boolean;
  onExport: () => void;
}) {
  return (
    <div className="motion-export-panel" role="group" aria-label={T.exportPanel}>
      <strong>{T.exportHeading}</strong>
      <p>{T.exportHint}</p>
      <label>
        {T.quality}
        <select
          aria-label={T.qualityName}
          value={st.quality}
          onChange={(e) => st.setQuality(e.target.value)}
        >
          <option value="720p">720p</option>
          <option value="1080p">1080p</option>
        </select>
      </label>
      <label>
        {T.fps}
        <select
          aria-label={T.fpsName}
          value={st.fps}
          onChange={(e) => st.setFps(Number(e.target.value))}
        >
          {[24, 30, 60].map((f) => (
            <option key={f} value={f}>{`${f} FPS`}</option>
          ))}
        </select>
      </label>
      <span className="motion-why" title={why ?? undefined}>
        <button
          type="button"
          className="motion-export-confirm"
          disabled={blocked || st.exporting}
          aria-describedby={why ? "motion-export-why" : undefined}
          onClick={onExport}
        >
          {st.exporting ? T.exporting : T.exportButton}
        </button>
      </span>
      <WhyLine id="motion-export-why" why={why} />
      <output className="motion-export-status" role="status">
        {st.status ?? ""}
      </output>
    </div>
  );
}

/** The line under greyed-out controls that says why; their aria-describedby names its id. */
function WhyLine({ id, why }: { id: string; why: string | null }) {
  return why ? (
    <p id={id} className="motion-disabled-reason">
      <QuotedText text={why} />
    </p>
  ) : null;
}
