import { useEffect, useRef, useState } from "react";
import { primaryCameraKeyframeId, primaryObjectId, useDirectorStore } from "../store";
import { STUDIO_TEXTS as T } from "../deskTexts";
import { CAMERA_PATH_TEMPLATES, buildCameraPathTemplate } from "../model/templates";
import { cameraPath, objectTransformAt } from "../model/paths";
import { objectFocusPoint, type CameraSnapshot, type SceneObject } from "../model/records";
import { exportReferenceVideo } from "../viewportServices";
import { saveBlob } from "../saveFile";
import { activeCameraOf } from "./shellClasses";
import { BatchedRange, useUndoBatch } from "./fields";
import { MotionRoute } from "./MotionRoute";
import { MotionSettings } from "./MotionSettings";
import { QuotedText } from "../../frame/shells/QuotedText";

const errorText = (e: unknown) => (e instanceof Error ? e.message : "");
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

function useStudioState() {
  const [exportOpen, setExportOpen] = useState(false);
  const [fps, setFps] = useState(30);
  const [quality, setQuality] = useState("720p");
  const [exporting, setExporting] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [group, setGroup] = useState<"official" | "community">("official");
  const [subjectId, setSubjectId] = useState("");
  const [scale, setScale] = useState(1);
  const [activeTemplate, setActiveTemplate] = useState<string | null>(null);
  const [batch, setBatch] = useState(false);
  const [arrivalText, setArrivalText] = useState("");
  const request = useRef<{ snapshot: CameraSnapshot; templateId: string } | null>(null);
  return {
    exportOpen,
    setExportOpen,
    fps,
    setFps,
    quality,
    setQuality,
    exporting,
    setExporting,
    status,
    setStatus,
    group,
    setGroup,
    subjectId,
    setSubjectId,
    scale,
    setScale,
    activeTemplate,
    setActiveTemplate,
    batch,
    setBatch,
    arrivalText,
    setArrivalText,
    request,
  };
}
type StudioState = ReturnType<typeof useStudioState>;

function MotionStudioPanel({
  state: st,
  view,
  onLoadCameraSnapshot,
  onStartPilot,
}: MotionStudioProps & { state: StudioState; view: () => CameraSnapshot }) {
  const camera = useDirectorStore((s) => activeCameraOf(s));
  const objects = useDirectorStore((s) => s.project.objects);
  const selectedObjectId = useDirectorStore(primaryObjectId);
  const selectedKeyframeId = useDirectorStore(primaryCameraKeyframeId);
  const playing = useDirectorStore((s) => s.cameraMotionPlaying);
  const viewMode = useDirectorStore((s) => s.viewMode);
  const piloting = useDirectorStore((s) => s.cameraPilotMode !== "idle");
  const scaleBatch = useUndoBatch();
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
  const playable =
    keyframes.length >= 2 || objects.some((o) => (o.motionPath?.keyframes.length ?? 0) >= 2);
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
    s().updateCameraMotionPath(camera.id, patch as never);
    const first = cameraPath(s().project.cameras.find((c) => c.id === camera.id)!).keyframes[0];
    if (first) s().selectCameraMotionKeyframe(first.id);
  };
  const rebuild = (subject: string, scale: number) => {
    const r = st.request.current;
    if (r) build(r.templateId, r.snapshot, subject, scale);
  };

  const preview = (mode: "director" | "camera") => {
    if (!playable) return;
    if (playing && viewMode === mode) return s().setCameraMotionPlaying(false);
    s().setViewMode(mode);
    if (s().cameraMotionProgress >= 0.999) s().setCameraMotionProgress(0);
    s().setCameraMotionPlaying(true);
  };

  const runExport = async () => {
    if (keyframes.length < 2 || st.exporting) return;
    st.setExporting(true);
    st.setStatus(T.recording);
    try {
      const result = await exportReferenceVideo({
        fileName: T.exportFileName(camera.name.trim()),
        fps: st.fps,
        quality: st.quality,
        onProgress: (p) => st.setStatus(T.recordingPercent(p)),
      });
      // the desktop's save dialog may stay open a while: the recording is over by then
      st.setStatus(T.saving);
      const saved = await saveBlob(result.blob, result.fileName, {
        name: "MP4",
        extensions: ["mp4"],
      });
      st.setStatus(saved ? T.downloaded : T.saveCancelled);
    } catch (error) {
      st.setStatus(errorText(error) || T.exportFailed);
    } finally {
      st.setExporting(false);
    }
  };

  const groupTemplates = CAMERA_PATH_TEMPLATES.filter((t) => t.group === st.group);
  const active = CAMERA_PATH_TEMPLATES.find((t) => t.id === st.activeTemplate);
  const contribution = active && "contribution" in active ? active.contribution : null;

  return (
    <aside className={`motion-studio${piloting ? " is-piloting" : ""}`} aria-label={T.title}>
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
            aria-expanded={st.exportOpen}
            onClick={() => st.setExportOpen(!st.exportOpen)}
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
      {st.exportOpen ? (
        <ExportPanel
          st={st}
          why={exportWhy}
          blocked={keyframes.length < 2}
          onExport={() => void runExport()}
        />
      ) : null}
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
                onClick={() => preview(mode)}
              >
                <strong>{running ? T.pause : label}</strong>
                <span>{sub}</span>
              </button>
            );
          })}
        </div>
        <WhyLine id="motion-preview-why" why={previewWhy} />
      </div>
      <div className="motion-studio-body">
        <div className="motion-template-panel" role="group" aria-label={T.templates}>
          <strong>{T.templatesHeading}</strong>
          <span>{T.templatesSub}</span>
          <div className="motion-template-tabs" role="tablist" aria-label={T.templateTabs}>
            {(["official", "community"] as const).map((g) => (
              <button
                key={g}
                type="button"
                aria-pressed={st.group === g}
                onClick={() => st.setGroup(g)}
              >
                {g === "official" ? T.official : T.community}
                {CAMERA_PATH_TEMPLATES.filter((t) => t.group === g).length}
              </button>
            ))}
          </div>
          <div className="motion-template-controls">
            <label>
              {T.subject}
              <select
                aria-label={T.subjectName}
                value={st.subjectId}
                onChange={(e) => {
                  st.setSubjectId(e.target.value);
                  rebuild(e.target.value, st.scale);
                }}
              >
                <option value="">{T.fixedCentre}</option>
                {targets.map((o) => (
                  <option key={o.id} value={o.id}>
                    {o.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {T.range}
              <BatchedRange
                name={T.rangeName}
                min={0.5}
                max={3}
                step={0.25}
                value={st.scale}
                batch={scaleBatch}
                onChange={(v) => {
                  st.setScale(v);
                  rebuild(st.subjectId, v);
                }}
              />
              <span>{`${Math.round(st.scale * 100)}%`}</span>
            </label>
          </div>
          <div className="motion-template-grid">
            {groupTemplates.map((t) => (
              <button
                key={t.id}
                type="button"
                title={t.description}
                aria-label={T.applyTemplate(t.label)}
                className={st.activeTemplate === t.id ? "is-active" : ""}
                onClick={() => {
                  const snapshot = view();
                  st.request.current = { snapshot, templateId: t.id };
                  st.setActiveTemplate(t.id);
                  build(t.id, snapshot, st.subjectId, st.scale);
                }}
              >
                {t.label}
              </button>
            ))}
          </div>
          {st.group === "community" ? (
            <div className="motion-community-template-meta" aria-label={T.communityMeta}>
              {active && contribution ? (
                <>
                  <div>{`${active.label} · v${active.version}`}</div>
                  <div>{T.suitable(active.description, active.suitableFor)}</div>
                  <div>{T.contributor(contribution.contributorName)}</div>
                  <div>{T.licence(contribution.license)}</div>
                  {contribution.contact ? <div>{T.contact(contribution.contact)}</div> : null}
                  {contribution.sourceUrl ? (
                    <a href={contribution.sourceUrl} target="_blank" rel="noopener noreferrer">
                      {T.source}
                    </a>
                  ) : null}
                </>
              ) : (
                T.communityHint
              )}
            </div>
          ) : null}
        </div>
        <div className="motion-studio-primary-actions">
          <strong>{T.make}</strong>
          <span>{T.makeSub}</span>
          <button
            type="button"
            className="motion-primary-button"
            aria-label={T.startPilot}
            onClick={() => (onStartPilot ? onStartPilot(null) : s().startCameraPilot("pilot"))}
          >
            {T.startPilot} <span>{T.startPilotSub}</span>
          </button>
          <button
            type="button"
            className="motion-add-current"
            aria-label={T.addCurrentName}
            onClick={() => s().recordCameraMotionSnapshot(camera.id, view())}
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
