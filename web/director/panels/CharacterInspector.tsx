import { useRef, useState } from "react";
import { primaryObjectId, useDirectorStore } from "../store";
import { CHARACTER_TEXTS as T, PANEL_TEXTS as P } from "../deskTexts";
import { ACTION_PRESETS } from "../model/actions";
import { POSE_PRESETS } from "../model/poses";
import { crowdTransform } from "../store";
import { makeImportedActionId, type SceneObject, type Transform } from "../model/records";
import { withAxis } from "../model/vec";
import {
  ColourField,
  InspectorPanel,
  RangeField,
  Section,
  TextField,
  TransformFields,
} from "./fields";
import { actionLength, usableAnimationAssets } from "./characterRules";
import { activeCameraOf } from "./shellClasses";
import { CharacterRouteTab } from "./CharacterRoute";
import { importMotionForCharacter } from "./motionImport";

type Tab = "properties" | "pose" | "action" | "route";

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

const errorText = (e: unknown) => (e instanceof Error ? e.message : "");

export function CharacterInspector() {
  const project = useDirectorStore((s) => s.project);
  const crowdId = useDirectorStore((s) => s.selectedCrowdId);
  const selectedId = useDirectorStore(primaryObjectId);
  const [tab, setTab] = useState<Tab>("properties");
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement | null>(null);
  const s = () => useDirectorStore.getState();

  // A crowd without members falls back to the selected character, if there is one.
  const crowdMembers = crowdId
    ? project.objects.filter((o) => o.kind === "character" && o.crowdId === crowdId)
    : [];
  const crowd = crowdMembers.length > 0;
  const members = crowd
    ? crowdMembers
    : project.objects.filter((o) => o.id === selectedId && o.kind === "character");
  const anchor: Transform | null = crowd
    ? crowdTransform(members)
    : (members[0]?.transform ?? null);
  if (!members.length || !anchor) return null;
  const role: SceneObject = crowd ? (members.at(-1) ?? members[0]) : members[0];
  const first = members[0];
  // A crowd is edited as the list of its members.
  const targets = crowd ? members.map((m) => m.id) : role.id;
  const name = crowd ? first.crowdLabel || "群众" : first.name;
  const asset = project.assets.find((a) => a.id === role.assetRefId);
  const readiness = (asset?.characterImportReadiness as string | undefined) ?? "ready";
  const ready = readiness === "ready";
  const usable = usableAnimationAssets(role, asset, project.animationAssets);
  const imported = usable.flatMap((a) =>
    a.clips.map((c) => ({
      id: makeImportedActionId(a.id, c.id),
      label: `${a.name} · ${c.name}`,
      short: c.name,
      duration: c.duration,
    })),
  );
  const mannequin = !asset;

  const setTransform = (key: keyof Transform, axis: 0 | 1 | 2, v: number) => {
    const next = withAxis(anchor[key], axis, v);
    if (crowd) s().updateGroupTransform(targets, { [key]: next });
    else s().updateObjectTransform(role.id, { [key]: next });
  };
  const applyAction = (id: string | null) => {
    s().applyCharacterActionPreset(targets, id);
    if (id) s().restartCameraMotionPlayback();
    else s().setCameraMotionPlaying(false);
  };

  const importAction = async (file: File) => {
    setBusy(true);
    setStatus(T.checkingFile);
    try {
      setStatus(await importMotionForCharacter(file, role.id));
    } catch (e) {
      setStatus(errorText(e) || T.importFailed);
    } finally {
      setBusy(false);
    }
  };

  const camera = activeCameraOf(s());
  const duration = camera ? camera.motionPath.duration : 6;

  return (
    <InspectorPanel
      title={P.characterTitle}
      label={P.characterLabel}
      className="character-inspector"
      tabs={[
        { id: "properties", label: T.tabProperties },
        { id: "pose", label: T.tabPose },
        { id: "action", label: T.tabAction },
        { id: "route", label: T.tabRoute },
      ]}
      tab={tab}
      onTab={(id) => setTab(id as Tab)}
    >
      {tab === "properties" ? (
        <>
          <TextField
            label={P.name}
            name="角色名称"
            value={name}
            onChange={(v) =>
              crowd ? s().updateCrowdLabel(targets, v) : s().updateObjectName(role.id, v)
            }
          />
          <TransformFields transform={anchor} prefix="角色" onChange={setTransform} />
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
            value={role.color || (asset ? "#ffffff" : first.color || "#4F8EF7")}
            onChange={(v) => s().updateObjectColor(targets, v)}
          />
        </>
      ) : null}
      {tab === "pose" ? (
        role.characterRig && ready ? (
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
        )
      ) : null}
      {tab === "action" ? (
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
            onClick={() => applyAction(null)}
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
                  onClick={() => applyAction(a.id)}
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
                  onClick={() => applyAction(a.id)}
                >
                  {a.short} {T.seconds(a.duration)}
                </button>
              ))
            : null}
          {!crowd ? (
            <section aria-label={T.myActions}>
              <strong>{T.myActions}</strong>
              <span>
                {project.animationAssets.length
                  ? T.compatibleCount(usable.length, project.animationAssets.length)
                  : T.formats}
              </span>
              <button
                type="button"
                disabled={busy || readiness === "static-only" || mannequin}
                title={mannequin ? T.mannequinOnlyBuiltIn : undefined}
                onClick={() => picker.current?.click()}
              >
                {busy ? T.checkingAction : T.importAction}
              </button>
              <input
                ref={picker}
                type="file"
                hidden
                aria-label={T.pickActionFile}
                accept=".fbx,.glb"
                onChange={(e) => {
                  const file = e.target.files?.[0];
                  e.target.value = "";
                  if (file) void importAction(file);
                }}
              />
              {status ? <div role="status">{status}</div> : null}
              <ul>
                {project.animationAssets.map((a) => (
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
      ) : null}
      {tab === "route" ? (
        crowd ? (
          <p>{T.crowdRoute}</p>
        ) : (
          <CharacterRouteTab
            role={role}
            duration={duration}
            actions={[
              ...(ready ? ACTION_PRESETS.map((a) => ({ id: a.id, label: a.label })) : []),
              ...imported.map((a) => ({ id: a.id, label: a.label })),
            ]}
          />
        )
      ) : null}
    </InspectorPanel>
  );
}
