import { useEffect, useState } from "react";
import { useDirectorStore } from "../store";
import { PANEL_TEXTS as T, DESK_TEXTS } from "../deskTexts";
import { cameraPath, keyframeArrivalProgress } from "../model/paths";
import type { CameraCapture, DirectorCamera } from "../model/records";
import type { Vec3 } from "../model/vec";
import { captureViewport } from "../viewportServices";
import { sendCapturesToHost } from "../deskBridge";
import { useAssetObjectUrl } from "../modelFiles";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";
import { AxisGroup, InspectorPanel, RangeField, Section, SelectField, TextField } from "./fields";
import { desksCaptures, realCameras } from "./captureFiles";

type Tab = "properties" | "motion" | "captures";
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ""));

function CaptureCard({
  capture,
  onDelete,
  onSend,
}: {
  capture: CameraCapture;
  onDelete: () => void;
  onSend: () => void;
}) {
  const url = useAssetObjectUrl(capture);
  return (
    <li className="capture-card">
      {url ? <img src={url} alt={T.thumbAlt(capture.name)} /> : <div className="capture-thumb" />}
      <span className="capture-name">{capture.name}</span>
      <div className="capture-actions" role="group" aria-label={T.thumbActions(capture.name)}>
        <button type="button" aria-label={T.deleteCapture(capture.name)} onClick={onDelete}>
          ×
        </button>
        <button type="button" aria-label={T.sendCapture(capture.name)} onClick={onSend}>
          ↗
        </button>
      </div>
    </li>
  );
}

function CaptureGrid({
  camera,
  onSent,
}: {
  camera: DirectorCamera;
  onSent: (line: string | null) => void;
}) {
  const remove = (id: string) => {
    const rest = camera.captures.filter((c) => c.id !== id);
    useDirectorStore.getState().updateCamera(camera.id, {
      captures: rest,
      lastCaptureUrl: rest[rest.length - 1]?.url ?? null,
    });
  };
  return (
    <ul className="capture-grid" aria-label={T.captureList}>
      {camera.captures.map((c) => (
        <CaptureCard
          key={c.id}
          capture={c}
          onDelete={() => remove(c.id)}
          onSend={() => void desksCaptures([c]).then(sendCapturesToHost).then(onSent)}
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
  const selectedId = useDirectorStore((s) => s.selectedCameraKeyframeId);
  const s = () => useDirectorStore.getState();
  const count = path.keyframes.length;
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
              {playing ? "❚❚" : "▶"}
            </button>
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
        </>
      )}
    </>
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
  useEffect(() => setLine(null), [tab]);
  if (!camera) return null;
  const s = () => useDirectorStore.getState();
  const real = realCameras(cameras);
  const allCaptures = real.flatMap((c) => c.captures);
  const withPosition = (axis: 0 | 1 | 2, v: number) => {
    const position: Vec3 = [...camera.transform.position] as Vec3;
    position[axis] = v;
    s().updateCamera(camera.id, { transform: { ...camera.transform, position } });
  };
  const captureHere = async () => {
    setError(null);
    try {
      const shots = await captureViewport({
        preset: "current",
        source: "camera-panel",
        cameraId: camera.id,
      });
      if (shots[0]) s().addCameraCaptures(camera.id, [shots[0]]);
    } catch (e) {
      setError(errorText(e) || T.captureFailed);
    }
  };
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
        if (id === "motion") s().setViewMode("director");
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
              onClick={() => void desksCaptures(allCaptures).then(sendCapturesToHost).then(setLine)}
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
          <RangeField
            label={T.fov}
            name={T.cameraFov}
            value={camera.fov}
            min={10}
            max={120}
            step={0.1}
            live
            onChange={(v) => s().updateCamera(camera.id, { fov: v })}
          />
          <Section title={T.captureSection}>
            <button type="button" onClick={() => void captureHere()}>
              {T.captureCurrent}
            </button>
            {camera.captures.length ? (
              <CaptureGrid camera={camera} onSent={setLine} />
            ) : (
              <p className="inspector-empty">{T.noCaptures}</p>
            )}
          </Section>
        </>
      ) : null}
      {tab === "motion" ? <PathTab camera={camera} /> : null}
      {tab === "captures" ? (
        allCaptures.length === 0 ? (
          <p className="inspector-empty">{T.galleryEmpty}</p>
        ) : (
          real
            .filter((c) => c.captures.length > 0)
            .map((c) => (
              <Section key={c.id} title={T.galleryGroup(c.name)}>
                <CaptureGrid camera={c} onSent={setLine} />
              </Section>
            ))
        )
      ) : null}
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
