// A rigged character's way in: its health report, the bone map the user completes by hand,
// then a short self-check of actions on the new character.
import { useEffect, useRef, useState } from "react";
import { DialogLayer } from "../../frame/shells/DialogLayer";
import { LAYERS } from "../../frame/shells/layers";
import { messageOf } from "../../frame/messageOf";
import { primaryObjectId, useDirectorStore } from "../store";
import { IMPORT_DIALOG_TEXTS as T } from "../deskTexts";
import type { ModelHealthReport } from "../characterCheck";
import { BODY_PARTS, MAPPABLE_BODY_PARTS, isCompleteBoneMap } from "../model/poses";
import { storeModelFile } from "../sceneFiles";
import { importMotionForCharacter, isMotionOnly } from "./motionImport";
import {
  landInScene,
  sceneKeyOf,
  sceneTargetNow,
  shownSceneKey,
  type SceneTarget,
} from "../sceneTarget";
import type { AnimationAsset } from "../model/records";
import {
  addAnimationAsset,
  animationAssetId,
  importedAsset,
  placeAsset,
  withAsset,
  type ImportedAssetInput,
} from "../model/ops/assets";

export interface CharacterImportDraft {
  file: File;
  report: ModelHealthReport;
  boneMap: Record<string, string>;
  /** The scene the file was picked in, where it joins. */
  target?: SceneTarget;
}

export type JoinGate = "character" | "prop-only" | "needs-mapping";

/** Whether the file may join as a character with this bone map. */
function joinGate(readiness: string, boneMap: Record<string, string>): JoinGate {
  if (readiness === "ready" || readiness === "native-only") return "character";
  if (readiness === "manual-mapping")
    return isCompleteBoneMap(boneMap) ? "character" : "needs-mapping";
  return "prop-only";
}

const mappedCount = (boneMap: Record<string, string>) =>
  MAPPABLE_BODY_PARTS.filter((p) => !!boneMap[p]).length;

export interface SelfCheck {
  objectId: string;
  steps: { actionPresetId: string; label: string }[];
  /** The scene the figure is in: the check ends when another scene is shown (ids repeat). */
  scene?: string;
}

export const SELF_CHECK_STEP_MS = 1800;

type ActionsFor = (input: {
  readiness: string;
  animationAssetId?: string | null;
  clips?: { id: string; name: string; duration: number; trackCount: number }[];
}) => { actionPresetId: string; label: string }[];

/**
 * Joins the checked file; resolves with the self-check to run, if any. The file goes to the
 * scene (and folder) it was picked in; when another is shown by the time it is stored, it joins
 * that scene's file, without a self-check on a stage that does not show it.
 */
export async function joinCharacter(
  draft: CharacterImportDraft,
  asCharacter: boolean,
  actionsFor: ActionsFor,
): Promise<SelfCheck | null> {
  const { report, boneMap } = draft;
  const gate = joinGate(report.readiness, boneMap);
  if (asCharacter && gate !== "character") {
    throw new Error(report.readiness === "static-only" ? T.staticOnly : T.mapAll);
  }
  const target = draft.target ?? sceneTargetNow();
  const stored = await storeModelFile(draft.file, { store: target.files });
  const readiness =
    asCharacter && report.readiness === "manual-mapping" ? "ready" : report.readiness;
  const input: ImportedAssetInput = {
    ...stored,
    kind: asCharacter ? "character" : "prop",
    assetSource: "local",
    characterRigProfile: report.rigProfile,
    characterImportReadiness: readiness,
    characterOrientationCorrection: report.orientationCorrection,
    characterBoneMap: boneMap,
  };
  const clips = report.animations
    .map((c, i) => ({ id: `clip_${i + 1}`, ...c }))
    .filter((c) => c.duration > 0.05 && c.trackCount > 0);
  const motion: Omit<AnimationAsset, "id"> | null =
    asCharacter && clips.length > 0
      ? {
          name: `${stored.name} 自带动作`,
          fileName: stored.fileName,
          url: stored.url,
          modelFormat: stored.modelFormat,
          storageKey: stored.storageKey,
          byteLength: stored.byteLength,
          rigProfile: report.rigProfile,
          sourceCharacterAssetId: `local_asset_${stored.storageKey}`,
          clips,
        }
      : null;
  let check: SelfCheck | null = null;
  await landInScene(
    target,
    () => {
      const made = joinOnStage(input, motion, readiness, actionsFor);
      check = made && { ...made, scene: sceneKeyOf(target) };
    },
    (p) => {
      const asset = importedAsset(p, input);
      const placed = placeAsset(withAsset(p, asset), asset.id);
      if (!placed) return null;
      return motion
        ? addAnimationAsset(placed.project, animationAssetId(motion, stored.storageKey), motion)
        : placed.project;
    },
  );
  return check;
}

/** The join on the stage, as one undo step; answers the self-check to run. */
function joinOnStage(
  input: ImportedAssetInput,
  motion: Omit<AnimationAsset, "id"> | null,
  readiness: string,
  actionsFor: ActionsFor,
): SelfCheck | null {
  const s = useDirectorStore.getState();
  s.beginUndoBatch();
  try {
    s.addImportedAsset(input);
    const objectId = primaryObjectId(useDirectorStore.getState());
    if (input.kind !== "character" || !objectId) return null;
    const animationAssetId = motion ? s.addImportedAnimationAsset(motion) : null;
    // A file that only plays its own clips starts still: a humanoid cycle would not fit it.
    if (readiness === "native-only") s.applyCharacterActionPreset(objectId, null);
    const steps = actionsFor({ readiness, animationAssetId, clips: motion?.clips ?? [] });
    return steps.length ? { objectId, steps } : null;
  } finally {
    useDirectorStore.getState().endUndoBatch();
  }
}

const STATUS: Record<string, string> = {
  ready: "可直接使用",
  "native-only": "仅自带动作",
  "manual-mapping": "需要手动映射",
  "static-only": "仅静态使用",
};

/** The body parts a file's own bones could not be matched to, each picked from its bone names. */
function BoneMapSection({
  report,
  boneMap,
  onChange,
}: {
  report: ModelHealthReport;
  boneMap: Record<string, string>;
  onChange: (boneMap: Record<string, string>) => void;
}) {
  const mapped = mappedCount(boneMap);
  return (
    <section aria-label={T.mappingTitle}>
      <strong>{T.mapping}</strong> <span>{`${mapped}/15`}</span>
      <p>{T.mappingHint}</p>
      {BODY_PARTS.slice(1).map((part) => (
        <label key={part.value}>
          {part.label}
          <select
            aria-label={T.mapPart(part.label)}
            value={boneMap[part.value] ?? ""}
            onChange={(e) => {
              const next = { ...boneMap };
              if (e.target.value) next[part.value] = e.target.value;
              else delete next[part.value];
              onChange(next);
            }}
          >
            <option value="">{T.unmapped}</option>
            {report.boneNames.map((b) => (
              <option key={b} value={b}>
                {b}
              </option>
            ))}
          </select>
        </label>
      ))}
    </section>
  );
}

export function CharacterImportDialog({
  draft,
  onChange,
  onClose,
  onJoined,
}: {
  draft: CharacterImportDraft;
  onChange: (boneMap: Record<string, string>) => void;
  onClose: () => void;
  onJoined: (check: SelfCheck | null) => void;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const { report, boneMap } = draft;
  // A file of motion only (an animation exported without its figure) is no figure and no prop:
  // it goes to the selected character as its motion.
  const motionOnly = isMotionOnly(report);
  const selectedCharacter = useDirectorStore((st) => {
    const id = primaryObjectId(st);
    return st.project.objects.find((x) => x.id === id && x.kind === "character") ?? null;
  });
  const selected = selectedCharacter
    ? { id: selectedCharacter.id, name: selectedCharacter.name }
    : null;
  const joinMotion = async () => {
    if (!selected) return;
    setBusy(true);
    setError(null);
    try {
      const target = draft.target ?? sceneTargetNow();
      setDone(await importMotionForCharacter(draft.file, { target, characterId: selected.id }));
    } catch (e) {
      setError(messageOf(e, T.importFailed));
    } finally {
      setBusy(false);
    }
  };
  const gate = joinGate(report.readiness, boneMap);
  const mapped = mappedCount(boneMap);
  const join = async (asCharacter: boolean) => {
    setBusy(true);
    setError(null);
    try {
      const { actionsForImportedCharacter } = await import("../characterCheck");
      onJoined(await joinCharacter(draft, asCharacter, actionsForImportedCharacter));
    } catch (e) {
      setError(messageOf(e, T.importFailed));
    } finally {
      setBusy(false);
    }
  };
  return (
    <DialogLayer
      className="character-import-dialog"
      level={LAYERS.deskDialog}
      portal={false}
      label={T.dialog}
      modal={false}
      onEscape={onClose}
    >
      <header>
        <strong>{T.heading}</strong> <span>{draft.file.name}</span>
        <button type="button" aria-label={T.close} onClick={onClose}>
          ×
        </button>
      </header>
      <div
        className={`character-import-status is-${motionOnly ? "motion-only" : report.readiness}`}
      >
        {motionOnly ? T.motionOnly : (STATUS[report.readiness] ?? report.readiness)}
      </div>
      {motionOnly ? (
        <p className="character-import-motion">
          {selected ? T.motionFor(selected.name) : T.motionNeedsCharacter}
        </p>
      ) : null}
      <dl className="character-import-metrics">
        <dt>{T.skeleton}</dt>
        <dd>{T.bones(report.primaryBoneCount)}</dd>
        <dt>{T.bodyParts}</dt>
        <dd>{`${mapped + 1}/16`}</dd>
        <dt>{T.playable}</dt>
        <dd>{T.count(report.playableAnimationCount)}</dd>
        <dt>{T.upright}</dt>
        <dd>{T.axis(report.uprightAxis)}</dd>
      </dl>
      {report.readiness === "manual-mapping" ? (
        <BoneMapSection report={report} boneMap={boneMap} onChange={onChange} />
      ) : null}
      {report.warnings.length ? (
        <ul>
          {report.warnings.map((w) => (
            <li key={w}>{w}</li>
          ))}
        </ul>
      ) : (
        <p>{T.allGood}</p>
      )}
      {error ? (
        <div className="character-import-error" role="alert">
          {error}
        </div>
      ) : null}
      {done ? <div role="status">{done}</div> : null}
      {motionOnly ? (
        <footer>
          <button
            type="button"
            disabled={busy || !selected || done !== null}
            onClick={() => void joinMotion()}
          >
            {busy ? T.importing : selected ? T.joinMotion(selected.name) : T.joinMotionDisabled}
          </button>
          <button type="button" onClick={onClose}>
            {done ? T.closeDone : T.cancel}
          </button>
        </footer>
      ) : (
        <footer>
          <button
            type="button"
            disabled={busy || gate === "needs-mapping"}
            onClick={() => void join(gate === "character")}
          >
            {busy
              ? T.importing
              : gate === "character"
                ? T.joinCharacter
                : gate === "needs-mapping"
                  ? T.mapThenJoin
                  : T.joinProp}
          </button>
          <button type="button" onClick={onClose}>
            {T.cancel}
          </button>
        </footer>
      )}
    </DialogLayer>
  );
}

/** Plays each step on the new character for a while, then puts playback back as it was. */
export function SelfCheckBar({ check, onDone }: { check: SelfCheck; onDone: () => void }) {
  const [step, setStep] = useState(0);
  const saved = useRef<{ playing: boolean; progress: number } | null>(null);
  const [scene] = useState(() => check.scene ?? shownSceneKey());
  // Another scene on the stage (a project opened meanwhile) or the figure gone ends the check:
  // its steps would play on another scene's figure of the same id.
  useEffect(() => {
    const away = () =>
      shownSceneKey() !== scene ||
      !useDirectorStore.getState().project.objects.some((o) => o.id === check.objectId);
    if (away()) return onDone();
    return useDirectorStore.subscribe(() => {
      if (away()) onDone();
    });
  }, [scene, check.objectId, onDone]);
  useEffect(() => {
    const s = useDirectorStore.getState();
    saved.current = { playing: s.cameraMotionPlaying, progress: s.cameraMotionProgress };
    return () => {
      const st = useDirectorStore.getState();
      st.setCharacterActionPreview(null);
      st.setCameraMotionPlaying(false);
      if (saved.current && shownSceneKey() === scene) {
        st.setCameraMotionProgress(saved.current.progress);
        st.setCameraMotionPlaying(saved.current.playing);
      }
    };
  }, [scene]);
  useEffect(() => {
    const s = useDirectorStore.getState();
    s.setCharacterActionPreview({
      objectId: check.objectId,
      actionPresetId: check.steps[step].actionPresetId,
    });
    s.restartCameraMotionPlayback();
    const timer = setTimeout(() => {
      if (step + 1 < check.steps.length) setStep(step + 1);
      else onDone();
    }, SELF_CHECK_STEP_MS);
    return () => clearTimeout(timer);
  }, [check, step, onDone]);
  return (
    <div className="character-self-check" role="status" aria-label={T.selfCheck}>
      <strong>{T.selfCheckTitle}</strong>
      <span>{T.previewing(check.steps[step].label, step + 1, check.steps.length)}</span>
      {check.steps.map((st, i) => (
        <span
          key={st.actionPresetId}
          className={`self-check-mark${i <= step ? " is-active" : ""}`}
        />
      ))}
      <button type="button" onClick={onDone}>
        {T.skip}
      </button>
    </div>
  );
}
