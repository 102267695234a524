import type { ReactNode } from "react";
import { useDirectorStore } from "../store";
import { STUDIO_TEXTS as T } from "../deskTexts";
import { cameraPath, keyframeArrivalProgress } from "../model/paths";
import {
  CAMERA_MOTION_PRESETS,
  cameraMotionPreset,
  matchingCameraMotionPreset,
} from "../model/pathPresets";
import { BODY_PARTS, normalizeBodyPart, normalizeFollowMode } from "../model/poses";
import type { CameraKeyframe, DirectorCamera, SceneObject } from "../model/records";
import { EasingPicker } from "./fields";
import { BatchedRange } from "./numberFields";
import { useUndoBatch } from "./fieldHold";
import { stabilisedCount, trackedObjectOf, trackingChoicePatch } from "./motionRules";
import { SettingRow } from "./SettingRow";

export type SpeedChoice = "uniform" | "soft" | "custom";

const s = () => useDirectorStore.getState();

/** The settings column: pace, shape and speed of the whole route, then the selected point's. */
export function MotionSettings({
  camera,
  selected,
  selectedIndex,
  speed,
  targets,
}: {
  camera: DirectorCamera;
  selected: CameraKeyframe | null;
  selectedIndex: number;
  speed: SpeedChoice;
  targets: readonly SceneObject[];
}) {
  const followTarget = useDirectorStore((st) => st.cameraPilotFollowTarget);
  return (
    <div className="motion-settings-column">
      <strong>{T.settings}</strong>
      <span>{T.settingsSub}</span>
      <PathSettings camera={camera} speed={speed} />
      <PointSettings
        camera={camera}
        selected={selected}
        selectedIndex={selectedIndex}
        targets={targets}
      />
      <Choices
        title={T.lock}
        label={T.lockName}
        options={[
          ["look", T.lookOnly, { name: T.lookOnlyName }],
          ["follow", T.followMove, { name: T.followMoveName }],
        ]}
        value={followTarget ? "follow" : "look"}
        onPick={(id) => s().setCameraPilotFollowTarget(id === "follow")}
      />
    </div>
  );
}

/** The whole route's preset, duration, shape, speed curve and stabilising. */
function PathSettings({ camera, speed }: { camera: DirectorCamera; speed: SpeedChoice }) {
  const durationBatch = useUndoBatch();
  const path = cameraPath(camera);
  const keyframes = path.keyframes;
  const preset = matchingCameraMotionPreset(path);
  const stabilised = stabilisedCount(keyframes);
  const pickSpeed = (id: SpeedChoice) => {
    if (id === "uniform") {
      s().updateCameraMotionPath(camera.id, { speedMode: "uniform", easing: "linear" });
    } else if (id === "soft") {
      s().updateCameraMotionPath(camera.id, { speedMode: "soft", easing: "ease-in-out" });
    } else {
      // Each point keeps the moment it is reached now, so nothing jumps.
      const arrivals = keyframes.map((_, i) => keyframeArrivalProgress(camera, i));
      s().beginUndoBatch();
      s().updateCameraMotionPath(camera.id, {
        speedMode: "custom",
        easing: "ease-in-out",
        customEasing: [0, 0, 1, 1],
      });
      if (speed !== "custom") {
        keyframes.forEach((k, i) =>
          s().updateCameraMotionKeyframe(camera.id, k.id, { time: arrivals[i] }),
        );
      }
      s().endUndoBatch();
    }
  };
  const stabiliseAll = (on: boolean) => {
    s().setCameraMotionPlaying(false);
    s().beginUndoBatch();
    for (const k of keyframes) {
      s().updateCameraMotionKeyframe(camera.id, k.id, { targetStabilizationEnabled: on });
    }
    s().endUndoBatch();
  };
  return (
    <>
      <label className="motion-setting-row motion-preset-row">
        {T.preset}
        <select
          className="motion-tracking-select"
          aria-label={T.presetName}
          value={preset?.id ?? "custom"}
          onChange={(e) => {
            const p = cameraMotionPreset(e.target.value);
            if (!p) return;
            s().updateCameraMotionPath(camera.id, {
              duration: p.duration,
              interpolation: p.interpolation,
              easing: p.easing,
            });
          }}
        >
          {preset ? null : (
            <option value="custom" disabled>
              {T.custom}
            </option>
          )}
          {CAMERA_MOTION_PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
        <span className="motion-tracking-status">{preset?.description ?? T.presetNone}</span>
      </label>
      <SettingRow
        className="motion-setting-row"
        title={T.wholeDuration}
        shown={`${path.duration.toFixed(1)}s`}
      >
        <BatchedRange
          name={T.wholeDurationName}
          min={0.5}
          max={30}
          step={0.5}
          value={path.duration}
          batch={durationBatch}
          onChange={(v) => s().updateCameraMotionPath(camera.id, { duration: v })}
        />
      </SettingRow>
      <Choices
        title={T.shape}
        label={T.shape}
        options={[
          ["smooth", T.smooth],
          ["linear", T.linear],
        ]}
        value={path.interpolation}
        onPick={(id) => s().updateCameraMotionPath(camera.id, { interpolation: id })}
      />
      <Choices
        title={T.speedCurve}
        label={T.speedCurve}
        options={[
          ["uniform", T.uniform],
          ["soft", T.soft],
          ["custom", T.custom],
        ]}
        value={speed}
        onPick={pickSpeed}
      />
      {speed === "custom" ? (
        <EasingPicker
          label={T.segmentEasing}
          curve={path.customEasing}
          onChange={(curve) => s().updateCameraMotionPath(camera.id, { customEasing: curve })}
        />
      ) : null}
      <Choices
        title={T.stabiliseAll}
        label={T.stabiliseAllName}
        options={[
          ["off", T.allOff],
          ["on", T.allOn],
        ]}
        value={
          keyframes.length === 0
            ? null
            : stabilised === 0
              ? "off"
              : stabilised === keyframes.length
                ? "on"
                : null
        }
        disabled={keyframes.length === 0}
        onPick={(id) => stabiliseAll(id === "on")}
        status={
          keyframes.length === 0 ? T.stabiliseEmpty : T.stabiliseCount(stabilised, keyframes.length)
        }
      />
    </>
  );
}

/** The selected point's behaviour, hold and what it tracks, and how. */
function PointSettings({
  camera,
  selected,
  selectedIndex,
  targets,
}: {
  camera: DirectorCamera;
  selected: CameraKeyframe | null;
  selectedIndex: number;
  targets: readonly SceneObject[];
}) {
  const objects = useDirectorStore((st) => st.project.objects);
  const holdBatch = useUndoBatch();
  const path = cameraPath(camera);
  const tracked = selected ? trackedObjectOf(selected, objects) : null;
  const character = tracked?.kind === "character";
  const isLast = selectedIndex === path.keyframes.length - 1;
  const editPoint = (patch: Partial<CameraKeyframe>) =>
    selected && s().updateCameraMotionKeyframe(camera.id, selected.id, patch);
  const pickTracking = (objectId: string) => {
    const patch = trackingChoicePatch(camera, objects, selectedIndex, objectId);
    if (patch) editPoint(patch);
  };
  // A point may follow an object that left the list (hidden since); it stays choosable.
  const choices = tracked && !targets.includes(tracked) ? [...targets, tracked] : targets;

  return (
    <>
      <Choices
        title={T.behaviour}
        label={T.behaviourName}
        options={[
          ["pass", T.pass, { disabled: !selected }],
          ["hold", T.hold, { disabled: !selected || isLast }],
        ]}
        value={selected?.pointBehavior ?? null}
        onPick={(id) =>
          id === "pass"
            ? editPoint({ pointBehavior: "pass", holdSeconds: 0 })
            : selected &&
              editPoint({ pointBehavior: "hold", holdSeconds: selected.holdSeconds || 1 })
        }
        status={
          !selected ? T.pickPoint : selected.pointBehavior === "hold" ? T.holdHint : T.passHint
        }
      />
      {selected?.pointBehavior === "hold" ? (
        <SettingRow
          className="motion-setting-row"
          title={T.holdSeconds}
          shown={`${selected.holdSeconds.toFixed(1)}s`}
        >
          <BatchedRange
            name={T.holdSecondsName}
            min={0.1}
            max={path.duration}
            step={0.1}
            value={selected.holdSeconds}
            batch={holdBatch}
            onChange={(v) => editPoint({ holdSeconds: v })}
          />
        </SettingRow>
      ) : null}
      <SettingRow
        className="motion-setting-row"
        title={T.pointTracking}
        shown={!selected ? T.trackingPick : tracked ? T.trackingOn : T.trackingOff}
      >
        <select
          aria-label={T.pointTrackingName}
          disabled={!selected}
          value={tracked?.id ?? ""}
          onChange={(e) => pickTracking(e.target.value)}
        >
          <option value="">{T.noTracking}</option>
          {choices.map((o) => (
            <option key={o.id} value={o.id}>
              {o.name}
            </option>
          ))}
        </select>
      </SettingRow>
      {selected && tracked && character ? (
        <SettingRow className="motion-setting-row" title={T.bodyPart} shown={T.bodyPartHint}>
          <select
            aria-label={T.bodyPartName}
            value={normalizeBodyPart(selected.targetBodyPart)}
            onChange={(e) => editPoint({ targetBodyPart: e.target.value })}
          >
            {BODY_PARTS.map((p) => (
              <option key={p.value} value={p.value}>
                {p.label}
              </option>
            ))}
          </select>
        </SettingRow>
      ) : null}
      {selected && tracked && !character ? (
        <div className="motion-setting-row">
          {T.bodyPart}
          <strong>{T.objectCentre}</strong>
          <span>{T.objectCentreHint}</span>
        </div>
      ) : null}
      {selected && tracked ? (
        <Choices
          title={T.follow}
          label={T.followName}
          options={[
            ["immediate", T.immediate],
            ["smooth", T.smoothFollow],
          ]}
          value={normalizeFollowMode(selected.targetFollowMode)}
          onPick={(id) => editPoint({ targetFollowMode: id })}
          status={
            normalizeFollowMode(selected.targetFollowMode) === "smooth"
              ? T.smoothFollowHint
              : T.immediateHint
          }
        />
      ) : null}
      {selected && tracked && character ? (
        <Choices
          title={T.shake}
          label={T.shakeName}
          options={[
            ["keep", T.keepShake],
            ["stabilise", T.stabilise],
          ]}
          value={selected.targetStabilizationEnabled ? "stabilise" : "keep"}
          onPick={(id) => editPoint({ targetStabilizationEnabled: id === "stabilise" })}
          status={selected.targetStabilizationEnabled ? T.stabiliseHint : T.keepShakeHint}
        />
      ) : null}
    </>
  );
}

type ChoiceExtras = { name?: string; disabled?: boolean };

/** A row of mutually exclusive choices; the current one shows pressed. */
function Choices<Id extends string>({
  title,
  label,
  options,
  value,
  onPick,
  disabled = false,
  status,
}: {
  title: string;
  label: string;
  /** Each choice: its id, its text, and where it needs them its own name and disabling. */
  options: readonly (readonly [Id, string, ChoiceExtras?])[];
  value: Id | null;
  onPick: (id: Id) => void;
  disabled?: boolean;
  status?: ReactNode;
}) {
  return (
    <div className="motion-setting-row motion-mini-segmented" role="group" aria-label={label}>
      <span>{title}</span>
      {options.map(([id, text, extras]) => (
        <button
          key={id}
          type="button"
          aria-label={extras?.name}
          disabled={disabled || extras?.disabled}
          aria-pressed={value === id}
          onClick={() => onPick(id)}
        >
          {text}
        </button>
      ))}
      {status !== undefined ? <span>{status}</span> : null}
    </div>
  );
}
