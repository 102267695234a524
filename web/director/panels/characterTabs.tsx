// The character inspector's tabs: its properties, its pose, and its actions with the imported
// action files it may play.
import { useRef } from "react";
import { useDirectorStore } from "../store";
import { CHARACTER_TEXTS as T, PANEL_TEXTS as P } from "../deskTexts";
import { ACTION_PRESETS } from "../model/actions";
import { POSE_PRESETS } from "../model/poses";
import type { AnimationAsset, SceneObject, Transform } from "../model/records";
import type { Ids } from "../store";
import { ColourField, Section, TextField } from "./fields";
import { RangeField, TransformFields } from "./numberFields";
import { actionLength } from "./characterRules";
import { FilePicker } from "./FilePicker";

const s = () => useDirectorStore.getState();

const POSE_GROUPS: [string, [string, string][]][] = [
  [
    "身体",
    [
      ["body.pitch", "前倾"],
      ["body.yaw", "转身"],
      ["body.roll", "侧倾"],
    ],
  ],
  [
    "躯干",
    [
      ["torso.pitch", "前倾"],
      ["torso.yaw", "扭转"],
      ["torso.roll", "侧倾"],
    ],
  ],
  [
    "头部",
    [
      ["head.pitch", "点头"],
      ["head.yaw", "转头"],
      ["head.roll", "歪头"],
    ],
  ],
  [
    "左肩",
    [
      ["leftShoulder.pitch", "前举"],
      ["leftShoulder.spread", "外展"],
      ["leftShoulder.twist", "扭转"],
    ],
  ],
  [
    "右肩",
    [
      ["rightShoulder.pitch", "前举"],
      ["rightShoulder.spread", "外展"],
      ["rightShoulder.twist", "扭转"],
    ],
  ],
  ["左肘", [["leftElbow.bend", "弯曲"]]],
  ["右肘", [["rightElbow.bend", "弯曲"]]],
  [
    "左髋",
    [
      ["leftHip.pitch", "前抬"],
      ["leftHip.spread", "外展"],
      ["leftHip.twist", "扭转"],
    ],
  ],
  [
    "右髋",
    [
      ["rightHip.pitch", "前抬"],
      ["rightHip.spread", "外展"],
      ["rightHip.twist", "扭转"],
    ],
  ],
  ["左膝", [["leftKnee.bend", "弯曲"]]],
  ["右膝", [["rightKnee.bend", "弯曲"]]],
];

/** The name, place, scale and colour of a character, or of a crowd through its members. */
export function PropertiesTab({
  crowd,
  targets,
  role,
  name,
  anchor,
  colour,
  onTransform,
}: {
  crowd: boolean;
  targets: Ids;
  role: SceneObject;
  name: string;
  anchor: Transform;
  colour: string;
  onTransform: (key: keyof Transform, axis: 0 | 1 | 2, v: number) => void;
}) {
  return (
    <>
      <TextField
        label={P.name}
        name="角色名称"
        value={name}
        onChange={(v) =>
          crowd ? s().updateCrowdLabel(targets, v) : s().updateObjectName(role.id, v)
        }
      />
      <TransformFields transform={anchor} prefix="角色" onChange={onTransform} />
      <RangeField
        label={T.uniformScale}
        name="角色统一缩放"
        value={anchor.scale[0]}
        min={0.2}
        max={3}
        step={0.01}
        live
        onChange={(v) =>
          crowd ? s().updateGroupUniformScale(targets, v) : s().updateUniformScale(role.id, v)
        }
      />
      <ColourField
        label={T.colour}
        name="角色颜色"
        value={colour}
        onChange={(v) => s().updateObjectColor(targets, v)}
      />
    </>
  );
}

/** The pose presets and each joint's controls, for a character with a ready rig. */
export function PoseTab({
  role,
  ready,
  targets,
}: {
  role: SceneObject;
  ready: boolean;
  targets: Ids;
}) {
  return role.characterRig && ready ? (
    <>
      <Section title={T.posePresets}>
        {POSE_PRESETS.map((p) => (
          <button
            key={p.id}
            type="button"
            aria-pressed={role.characterRig?.posePresetId === p.id}
            onClick={() => s().applyPosePreset(targets, p.id)}
          >
            {p.label}
          </button>
        ))}
      </Section>
      <Section title={T.poseControls}>
        {POSE_GROUPS.flatMap(([group, controls]) =>
          controls.map(([key, label]) => (
            <RangeField
              key={key}
              label={`${group} · ${label}`}
              name={`${group} · ${label}`}
              rangeName={`${group} · ${label} 滑杆`}
              value={role.characterRig?.controls[key] ?? 0}
              min={-90}
              max={90}
              step={1}
              live
              onChange={(v) => s().updatePoseControl(targets, key, v)}
            />
          )),
        )}
      </Section>
    </>
  ) : (
    <p>{T.noPose}</p>
  );
}

/** An imported clip as the action tab offers it. */
interface ImportedAction {
  id: string;
  label: string;
  short: string;
  duration: number;
}

/** The built-in and imported actions to play, and (for one character) its action files. */
export function ActionTab({
  role,
  crowd,
  readiness,
  imported,
  usable,
  all,
  mannequin,
  busy,
  status,
  onAction,
  onImport,
}: {
  role: SceneObject;
  crowd: boolean;
  readiness: string;
  imported: ImportedAction[];
  usable: AnimationAsset[];
  all: AnimationAsset[];
  mannequin: boolean;
  busy: boolean;
  status: string | null;
  onAction: (id: string | null) => void;
  onImport: (file: File) => void;
}) {
  const picker = useRef<HTMLInputElement | null>(null);
  const ready = readiness === "ready";
  return (
    <div role="group" aria-label={T.actionPresets}>
      {!ready ? (
        <p>
          {readiness === "native-only"
            ? T.nativeOnly
            : readiness === "manual-mapping"
              ? T.needsMapping
              : T.staticOnly}
        </p>
      ) : null}
      <button
        type="button"
        aria-pressed={!role.characterRig?.actionPresetId}
        onClick={() => onAction(null)}
      >
        {T.noAction}
      </button>
      {ready
        ? ACTION_PRESETS.map((a) => (
            <button
              key={a.id}
              type="button"
              aria-label={T.playAction(a.label)}
              aria-pressed={role.characterRig?.actionPresetId === a.id}
              onClick={() => onAction(a.id)}
            >
              {a.label} {T.seconds(actionLength(a, role))}
            </button>
          ))
        : null}
      {!crowd
        ? imported.map((a) => (
            <button
              key={a.id}
              type="button"
              className="imported-action-preset"
              aria-label={T.playImported(a.label)}
              onClick={() => onAction(a.id)}
            >
              {a.short} {T.seconds(a.duration)}
            </button>
          ))
        : null}
      {!crowd ? (
        <section aria-label={T.myActions}>
          <strong>{T.myActions}</strong>
          <span>{all.length ? T.compatibleCount(usable.length, all.length) : T.formats}</span>
          <button
            type="button"
            disabled={busy || readiness === "static-only" || mannequin}
            title={mannequin ? T.mannequinOnlyBuiltIn : undefined}
            onClick={() => picker.current?.click()}
          >
            {busy ? T.checkingAction : T.importAction}
          </button>
          <FilePicker
            pickerRef={picker}
            name={T.pickActionFile}
            accept=".fbx,.glb"
            onPick={onImport}
          />
          {status ? <div role="status">{status}</div> : null}
          <ul>
            {all.map((a) => (
              <li key={a.id}>
                {a.name}{" "}
                {usable.includes(a)
                  ? T.actionCount(a.clips.length)
                  : T.notCompatible(String(a.rigProfile ?? "unknown"))}
                <button
                  type="button"
                  aria-label={T.deleteActionFile(a.name)}
                  onClick={() => s().removeImportedAnimationAsset(a.id)}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </div>
  );
}
