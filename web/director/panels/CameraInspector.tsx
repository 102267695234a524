import { useEffect, useRef, useState } from "react";
import { Pause, Play } from "lucide-react";
import { directorFileStore } from "../fileStore";
import { saveBlob } from "../saveFile";
import { primaryCameraKeyframeId, useDirectorStore } from "../store";
import { PANEL_TEXTS as T, DESK_TEXTS } from "../deskTexts";
import { cameraPath, keyframeArrivalProgress } from "../model/paths";
import { LIMITS } from "../model/project";
import {
  objectFocusPoint,
  type CameraCapture,
  type DirectorCamera,
  type DirectorProject,
} from "../model/records";
import { withAxis } from "../model/vec";
import { captureViewport } from "../viewportServices";
import { landInScene, sceneTargetNow } from "../sceneTarget";
import { addCaptures } from "../model/ops/cameras";
import { useAssetObjectUrl } from "../modelFiles";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";
import { DialogLayer } from "../../frame/shells/DialogLayer";
import { LAYERS } from "../../frame/shells/layers";
import { messageOf } from "../../frame/messageOf";
import { InspectorPanel, Section, TextField } from "./fields";
import { AxisGroup, RangeField } from "./numberFields";
import { SelectField } from "./Dropdown";
import { desksCaptures, realCameras, sendReadCaptures } from "./captureFiles";

type Tab = "properties" | "motion" | "captures";

/** The keyframe the path tab edits: the selected one while it is on the path, else the first. */
function shownKeyframeId(camera: DirectorCamera, selectedId: string | null): string | null {
  const keyframes = cameraPath(camera).keyframes;
  return keyframes.find((k) => k.id === selectedId)?.id ?? keyframes[0]?.id ?? null;
}

/** What the look-at dropdown shows: the followed object while it still stands, else manual. */
function lookAtValue(camera: DirectorCamera, project: DirectorProject): string {
  const id = camera.targetMode === "object" ? camera.targetObjectId : null;
  return id && project.objects.some((o) => o.id === id) ? `object:${id}` : "manual";
}

export const zoomStep = (zoom: number, delta: number) =>
  Math.min(5, Math.max(0.25, Math.round((zoom + delta) * 100) / 100));

function CaptureViewer({ capture, onClose }: { capture: CameraCapture; onClose: () => void }) {
  const url = useAssetObjectUrl(capture);
  const [zoom, setZoom] = useState(1);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const drag = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);
  const zoomBy = (d: number) => {
    const z = zoomStep(zoom, d);
    setZoom(z);
    if (z <= 1) {
      setOffset({ x: 0, y: 0 });
      drag.current = null;
    }
  };
  const download = async () => {
    const blob = await directorFileStore()?.get(capture.storageKey);
    if (blob) await saveBlob(blob, `${capture.name}.png`, { name: "PNG", extensions: ["png"] });
  };
  return (
    <DialogLayer
      className="capture-viewer"
      level={LAYERS.deskViewer}
      portal={false}
      label={T.viewer}
      onEscape={onClose}
      onBackdropClick={onClose}
    >
      <div role="toolbar" aria-label={T.viewerToolbar} onClick={(e) => e.stopPropagation()}>
        <button type="button" onClick={() => zoomBy(0.25)}>
          {T.zoomIn}
        </button>
        <button type="button" onClick={() => zoomBy(-0.25)}>
          {T.zoomOut}
        </button>
        <button type="button" onClick={() => void download().catch(() => {})}>
          {T.download}
        </button>
        <button type="button" aria-label={T.closeViewer} onClick={onClose}>
          ×
        </button>
      </div>
      {url ? (
        <img
          src={url}
          alt={T.bigAlt(capture.name)}
          style={{ transform: `translate(${offset.x}px, ${offset.y}px) scale(${zoom})` }}
          onClick={(e) => e.stopPropagation()}
          onWheel={(e) => zoomBy(e.deltaY < 0 ? 0.25 : -0.25)}
          onPointerDown={(e) => {
            if (zoom <= 1) return;
            drag.current = { x: e.clientX, y: e.clientY, ox: offset.x, oy: offset.y };
            // A release outside the picture still ends the drag.
            e.currentTarget.setPointerCapture?.(e.pointerId);
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (d) setOffset({ x: d.ox + e.clientX - d.x, y: d.oy + e.clientY - d.y });
          }}
          onPointerUp={() => (drag.current = null)}
          onPointerCancel={() => (drag.current = null)}
        />
      ) : null}
    </DialogLayer>
  );
}

function CaptureCard({
  capture,
  onDelete,
  onSend,
  onView,
}: {
  capture: CameraCapture;
  onDelete: () => void;
  onSend: () => void;
  onView: () => void;
}) {
  const url = useAssetObjectUrl(capture);
  return (
    <li className="capture-card">
      {url ? (
        <img src={url} alt={T.thumbAlt(capture.name)} onClick={onView} />
      ) : (
        <div className="capture-thumb" />
      )}
      <span className="capture-name">{capture.name}</span>
      <div className="capture-actions" role="group" aria-label={T.thumbActions(capture.name)}>
        <button type="button" aria-label={T.deleteCapture(capture.name)} onClick={onDelete}>
          ×
        </button>
        <button type="button" aria-label={T.sendCapture(capture.name)} onClick={onSend}>
          ↗
        </button>
        <button type="button" aria-label={T.viewCapture(capture.name)} onClick={onView}>
          ⤢
        </button>
      </div>
    </li>
  );
}

function CaptureGrid({
  camera,
  onSent,
  onView,
}: {
  camera: DirectorCamera;
  onSent: (line: string | null) => void;
  onView: (c: CameraCapture | null) => void;
}) {
  const remove = (id: string) => {
    const rest = camera.captures.filter((c) => c.id !== id);
    useDirectorStore.getState().updateCamera(camera.id, {
      captures: rest,
      lastCaptureUrl: rest[rest.length - 1]?.url ?? null,
    });
    onView(null);
  };
  return (
    <ul className="capture-grid" aria-label={T.captureList}>
      {camera.captures.map((c) => (
        <CaptureCard
          key={c.id}
          capture={c}
          onDelete={() => remove(c.id)}
          onSend={() =>
            void desksCaptures([c])
              .then((read) => sendReadCaptures([c], read))
              .then(onSent)
          }
          onView={() => onView(c)}
        />
      ))}
    </ul>
  );
}

/** The duration and FOV boxes: typing edits the text, leaving the box applies it clamped. */
function PathTab({ camera }: { camera: DirectorCamera }) {
  const path = cameraPath(camera);
  const playing = useDirectorStore((s) => s.cameraMotionPlaying);
  const progress = useDirectorStore((s) => s.cameraMotionProgress);
  const storedSelection = useDirectorStore(primaryCameraKeyframeId);
  const selectedId = shownKeyframeId(camera, storedSelection);
  const s = () => useDirectorStore.getState();
  const count = path.keyframes.length;
  const selectedIndex = path.keyframes.findIndex((k) => k.id === selectedId);
  const selected = selectedIndex >= 0 ? path.keyframes[selectedIndex] : null;
  return (
    <>
      <Section title={T.pathIntro}>
        <p>{T.pathHint}</p>
        <button
          type="button"
          onClick={() => {
            if (s().addCameraMotionKeyframe(camera.id)) s().setViewMode("director");
          }}
        >
          {T.addKeyframe}
        </button>
      </Section>
      {count === 0 ? (
        <div className="inspector-empty">
          <strong>{T.noPath}</strong>
          <p>{T.noPathHint}</p>
        </div>
      ) : (
        <>
          <RangeField
            label={T.duration}
            name={T.durationName}
            value={path.duration}
            min={0.5}
            max={30}
            step={0.1}
            onChange={(v) => s().updateCameraMotionPath(camera.id, { duration: v })}
          />
          <SelectField
            label={T.interpolation}
            name={T.interpolationName}
            value={path.interpolation}
            options={[
              { value: "smooth", label: T.smooth },
              { value: "linear", label: T.linear },
            ]}
            onChange={(v) =>
              s().updateCameraMotionPath(camera.id, { interpolation: v as "smooth" | "linear" })
            }
          />
          <div className="path-playback">
            <button
              type="button"
              disabled={count < 2}
              aria-label={playing ? T.pause : T.play}
              onClick={() => {
                if (count < 2) return;
                if (!playing && s().cameraMotionProgress >= 0.999) s().setCameraMotionProgress(0);
                s().setViewMode("camera");
                s().setCameraMotionPlaying(!playing);
              }}
            >
              {playing ? <Pause size={14} aria-hidden /> : <Play size={14} aria-hidden />}
            </button>
            <input
              type="range"
              aria-label={T.playhead}
              min={0}
              max={1}
              step={0.001}
              value={progress}
              onChange={(e) => {
                s().setCameraMotionPlaying(false);
                s().setCameraMotionProgress(Number(e.target.value));
                s().setViewMode("camera");
              }}
            />
            <span>
              {`${(progress * path.duration).toFixed(1)}s / ${path.duration.toFixed(1)}s`}
            </span>
            <button
              type="button"
              aria-pressed={path.loop}
              onClick={() => s().updateCameraMotionPath(camera.id, { loop: !path.loop })}
            >
              {T.loop}
            </button>
          </div>
          <div className="keyframe-list" role="group" aria-label={T.keyframeList}>
            {path.keyframes.map((k, i) => (
              <button
                key={k.id}
                type="button"
                aria-label={T.selectKeyframe(i + 1)}
                aria-pressed={k.id === selectedId}
                onClick={() => {
                  s().selectCameraMotionKeyframe(k.id);
                  s().setCameraMotionPlaying(false);
                  s().setCameraMotionProgress(keyframeArrivalProgress(camera, i));
                  s().setViewMode("director");
                }}
              >
                {T.keyframe(i + 1)}{" "}
                {`${(keyframeArrivalProgress(camera, i) * path.duration).toFixed(1)}s`}
              </button>
            ))}
          </div>
          {selected ? (
            <Section key={selected.id} title={T.keyframeEditor(selectedIndex + 1)}>
              <AxisGroup
                label={T.position}
                name={T.keyframePosition}
                value={selected.position}
                step={0.1}
                onChange={(axis, v) =>
                  s().updateCameraMotionKeyframe(camera.id, selected.id, {
                    position: withAxis(selected.position, axis, v),
                  })
                }
              />
              <RangeField
                label={T.keyframeFov}
                name={T.keyframeFovName}
                rangeName={T.keyframeFovRange}
                value={selected.fov}
                min={LIMITS.fov[0]}
                max={LIMITS.fov[1]}
                step={0.1}
                onChange={(fov) => s().updateCameraMotionKeyframe(camera.id, selected.id, { fov })}
              />
              <button
                type="button"
                onClick={() => s().deleteCameraMotionKeyframe(camera.id, selected.id)}
              >
                {T.deleteKeyframe}
              </button>
            </Section>
          ) : null}
        </>
      )}
    </>
  );
}

/** A still of the view, stored on its camera in the scene it was taken in, whatever is open then. */
async function captureStill(cameraId: string): Promise<void> {
  const target = sceneTargetNow();
  const shots = await captureViewport({ preset: "current", source: "camera-panel", cameraId });
  const shot = shots[0];
  if (!shot) return;
  await landInScene(
    target,
    () => useDirectorStore.getState().addCameraCaptures(cameraId, [shot]),
    (p) => {
      const next = addCaptures(p, cameraId, [shot]);
      return next === p ? null : next;
    },
  );
}

export function CameraInspector() {
  const camera = useDirectorStore((s) =>
    s.project.cameras.find((c) => c.id === s.project.activeCameraId),
  );
  const cameras = useDirectorStore((s) => s.project.cameras);
  const [tab, setTab] = useState<Tab>("properties");
  const [error, setError] = useState<string | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const [confirmClear, setConfirmClear] = useState(false);
  const [viewing, setViewing] = useState<CameraCapture | null>(null);
  useEffect(() => setLine(null), [tab]);
  if (!camera) return null;
  const s = () => useDirectorStore.getState();
  const real = realCameras(cameras);
  const allCaptures = real.flatMap((c) => c.captures);
  const clearAll = () => {
    s().beginUndoBatch();
    for (const c of real) {
      if (c.captures.length || c.lastCaptureUrl) {
        s().updateCamera(c.id, { captures: [], lastCaptureUrl: null });
      }
    }
    s().endUndoBatch();
  };
  return (
    <InspectorPanel
      title={T.cameraTitle}
      label={T.cameraLabel}
      className={
        tab === "captures" ? "camera-inspector camera-inspector-captures" : "camera-inspector"
      }
      tabs={[
        { id: "properties", label: T.tabProperties },
        { id: "motion", label: T.tabMotion },
        { id: "captures", label: T.tabCaptures },
      ]}
      tab={tab}
      onTab={(id) => {
        setTab(id as Tab);
        if (id !== "motion") return;
        s().setViewMode("director");
        const keyframes = cameraPath(camera).keyframes;
        if (keyframes[0] && !keyframes.some((k) => k.id === primaryCameraKeyframeId(s()))) {
          s().selectCameraMotionKeyframe(keyframes[0].id);
          s().setCameraMotionProgress(keyframes[0].time);
        }
      }}
      footer={
        tab === "captures" ? (
          <>
            <button
              type="button"
              disabled={allCaptures.length === 0}
              onClick={() => setConfirmClear(true)}
            >
              {T.clearAll}
            </button>
            <button
              type="button"
              disabled={allCaptures.length === 0}
              onClick={() =>
                void desksCaptures(allCaptures)
                  .then((read) => sendReadCaptures(allCaptures, read))
                  .then(setLine)
              }
            >
              {T.sendAll}
            </button>
          </>
        ) : null
      }
    >
      {error ? (
        <div className="inspector-error" role="alert">
          {error}
        </div>
      ) : null}
      {line ? (
        <div className="inspector-status" role="status">
          {line}
        </div>
      ) : null}
      {tab === "properties" ? (
        <PropertiesTab
          camera={camera}
          real={real}
          onError={setError}
          onSent={setLine}
          onView={setViewing}
        />
      ) : null}
      {tab === "motion" ? <PathTab camera={camera} /> : null}
      {tab === "captures" ? <GalleryTab real={real} onSent={setLine} onView={setViewing} /> : null}
      {viewing ? <CaptureViewer capture={viewing} onClose={() => setViewing(null)} /> : null}
      <ConfirmDialog
        open={confirmClear}
        danger
        onCancel={() => setConfirmClear(false)}
        onConfirm={() => {
          setConfirmClear(false);
          clearAll();
        }}
      >
        {DESK_TEXTS.clearCapturesConfirm(allCaptures.length)}
      </ConfirmDialog>
    </InspectorPanel>
  );
}

type CameraOf = NonNullable<ReturnType<typeof realCameras>[number]>;

/** The camera's own settings: name, which camera, where it stands and looks, its lens, stills. */
function PropertiesTab({
  camera,
  real,
  onError,
  onSent,
  onView,
}: {
  camera: CameraOf;
  real: CameraOf[];
  onError: (error: string | null) => void;
  onSent: (line: string | null) => void;
  onView: (capture: CameraCapture | null) => void;
}) {
  const project = useDirectorStore((st) => st.project);
  const s = () => useDirectorStore.getState();
  const setError = onError;
  const setLine = onSent;
  const setViewing = onView;
  const withPosition = (axis: 0 | 1 | 2, v: number) => {
    const position = withAxis(camera.transform.position, axis, v);
    s().updateCamera(camera.id, { transform: { ...camera.transform, position } });
  };
  const captureHere = async () => {
    setError(null);
    try {
      await captureStill(camera.id);
    } catch (e) {
      setError(messageOf(e, T.captureFailed));
    }
  };
  return (
    <>
      <TextField
        label={T.name}
        name={T.cameraName}
        value={camera.name}
        onChange={(v) => s().updateCamera(camera.id, { name: v })}
      />
      <SelectField
        label={T.switchCamera}
        name={T.switchCamera}
        value={camera.id}
        options={real.map((c) => ({ value: c.id, label: c.name }))}
        onChange={(id) => s().setActiveCamera(id)}
      />
      <AxisGroup
        label={T.position}
        name={T.cameraPosition}
        value={camera.transform.position}
        step={0.1}
        onChange={withPosition}
      />
      <SelectField
        label={T.lookAt}
        name={T.lookAtName}
        value={lookAtValue(camera, project)}
        options={[
          { value: "manual", label: T.lookAtManual },
          ...project.objects
            .filter((o) => o.visible && o.kind !== "camera")
            .map((o) => ({ value: `object:${o.id}`, label: o.name })),
        ]}
        onChange={(v) => {
          const target = project.objects.find((o) => `object:${o.id}` === v);
          s().updateCamera(
            camera.id,
            target
              ? {
                  targetMode: "object",
                  targetObjectId: target.id,
                  target: objectFocusPoint(target),
                }
              : { targetMode: "manual", targetObjectId: null },
          );
        }}
      />
      <AxisGroup
        label={T.lookAtPoint}
        name={T.lookAtPoint}
        value={camera.target}
        step={0.1}
        onChange={(axis, v) =>
          s().updateCamera(camera.id, {
            target: withAxis(camera.target, axis, v),
            targetMode: "manual",
            targetObjectId: null,
          })
        }
      />
      <RangeField
        label={T.fov}
        name={T.cameraFov}
        rangeName={T.cameraFovRange}
        value={camera.fov}
        min={LIMITS.fov[0]}
        max={LIMITS.fov[1]}
        step={0.1}
        live
        onChange={(v) => s().updateCamera(camera.id, { fov: v })}
      />
      <Section title={T.captureSection}>
        <button type="button" onClick={() => void captureHere()}>
          {T.captureCurrent}
        </button>
        {camera.captures.length ? (
          <CaptureGrid camera={camera} onSent={setLine} onView={setViewing} />
        ) : (
          <p className="inspector-empty">{T.noCaptures}</p>
        )}
      </Section>
    </>
  );
}

/** Every camera's stills, a group a camera. */
function GalleryTab({
  real,
  onSent,
  onView,
}: {
  real: CameraOf[];
  onSent: (line: string | null) => void;
  onView: (capture: CameraCapture | null) => void;
}) {
  const setLine = onSent;
  const setViewing = onView;
  return (
    <>
      {real.every((c) => c.captures.length === 0) ? (
        <p className="inspector-empty">{T.galleryEmpty}</p>
      ) : (
        real
          .filter((c) => c.captures.length > 0)
          .map((c) => (
            <Section key={c.id} title={T.galleryGroup(c.name)}>
              <CaptureGrid camera={c} onSent={setLine} onView={setViewing} />
            </Section>
          ))
      )}
    </>
  );
}
