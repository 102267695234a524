// The repair of the studio's shots, and the maker of a new one: both give a shot its fields in
// one order, so that a new shot and a stored one read back alike.
import {
  idValue,
  isRecord,
  nonEmptyTexts,
  oneOf,
  records,
  setOwn,
  text,
  texts,
  finite,
  flag,
  newStudioId,
  textMap,
  safeRecord,
} from "./recordValues";
import type { Dict, MotionBackup, Shot, ShotStatus, Utterance } from "./studioTypes";

const SHOT_TEXT_FIELDS = [
  "sceneName",
  "sceneText",
  "composition",
  "shotType",
  "description",
  "durationReason",
  "beat",
  "transition",
  "carryIn",
  "videoPrompt",
  "framePrompt",
  "needsEndFrameSource",
  "motion",
  "endFrame",
  "motionSourceHash",
  "promptDialectId",
] as const;

export function newShot(fields: Dict): Shot {
  const f = isRecord(fields) ? fields : {};
  const shot = {
    id: newStudioId(),
    episodeId: text(f.episodeId),
    index: finite(f.index) ? f.index : 1,
    ...shotContent(f),
    refs: [],
    frameImage: "",
    endFrameImage: "",
    mode: "",
    chainGroupId: null,
    chainNodeIds: null,
    audioPath: null,
    versions: [],
    status: "draft",
    error: "",
  } as Partial<Shot> & Dict;
  for (const key of SHOT_TEXT_FIELDS) shot[key] = text(f[key]);
  return orderShot(shot as Shot);
}

const SHOT_STATES: readonly ShotStatus[] = [
  "draft",
  "framed",
  "queued",
  "generating",
  "done",
  "failed",
];

function costumeMap(v: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isRecord(v)) return out;
  for (const [k, value] of Object.entries(v)) {
    const key = k.trim();
    const worn = typeof value === "string" ? value.trim() : "";
    if (key && worn) setOwn(out, key, worn);
  }
  return out;
}

const fieldMap = (v: unknown) =>
  textMap(v, (x) =>
    typeof x === "string" ? x : finite(x) || typeof x === "boolean" ? String(x) : null,
  );

function utterances(v: unknown): Utterance[] {
  return records(v).map((u) => ({
    kind: "line",
    speakerId: idValue(u.speakerId),
    speaker: text(u.speaker),
    text: text(u.text),
  }));
}

const motionBackup = (v: unknown): MotionBackup | null =>
  isRecord(v)
    ? {
        motion: text(v.motion),
        endFrame: text(v.endFrame),
        needsEndFrame: flag(v.needsEndFrame),
        needsEndFrameSource: text(v.needsEndFrameSource),
      }
    : null;

// What a shot says about its scene, cast, lines and timing reads the same for a new shot's
// fields as for a stored shot.
const shotContent = (f: Dict) => ({
  sceneId: idValue(f.sceneId),
  sceneAngleId: idValue(f.sceneAngleId),
  cast: nonEmptyTexts(f.cast),
  charIds: nonEmptyTexts(f.charIds),
  ...(f.castEdited === true ? { castEdited: true } : {}),
  costume: costumeMap(f.costume),
  partial: flag(f.partial),
  partialStages: nonEmptyTexts(f.partialStages),
  props: nonEmptyTexts(f.props),
  propIds: nonEmptyTexts(f.propIds),
  utterances: utterances(f.utterances),
  duration: finite(f.duration) ? f.duration : 0,
  segmentBreak: flag(f.segmentBreak),
  fields: fieldMap(f.fields),
  state: safeRecord(f.state),
  needsEndFrame: flag(f.needsEndFrame),
  motionDebug: flag(f.motionDebug),
  motionBackup: motionBackup(f.motionBackup),
});

const SHOT_ORDER: (keyof Shot)[] = [
  "id",
  "episodeId",
  "index",
  "sceneId",
  "sceneName",
  "sceneAngleId",
  "sceneText",
  "composition",
  "cast",
  "charIds",
  "castEdited",
  "costume",
  "partial",
  "partialStages",
  "props",
  "propIds",
  "shotType",
  "description",
  "utterances",
  "duration",
  "durationReason",
  "beat",
  "transition",
  "segmentBreak",
  "fields",
  "carryIn",
  "state",
  "videoPrompt",
  "framePrompt",
  "needsEndFrame",
  "needsEndFrameSource",
  "motion",
  "endFrame",
  "motionSourceHash",
  "motionDebug",
  "motionBackup",
  "promptDialectId",
  "refs",
  "frameImage",
  "endFrameImage",
  "mode",
  "chainGroupId",
  "chainNodeIds",
  "audioPath",
  "versions",
  "status",
  "error",
];

function orderShot(shot: Shot): Shot {
  const out = {} as Dict;
  for (const key of SHOT_ORDER) if (key !== "castEdited" || shot.castEdited) out[key] = shot[key];
  return out as unknown as Shot;
}

// Only a shot with a run in flight reads differently in the two modes, so only such shots are
// remembered per mode; every other shot reads back as itself in both.
const shotMemos = {
  any: new WeakMap<object, Shot>(),
  load: new WeakMap<object, Shot>(),
  live: new WeakMap<object, Shot>(),
};
const shotMemoFor = (status: unknown, keepRuns: boolean) =>
  status === "queued" || status === "generating"
    ? keepRuns
      ? shotMemos.live
      : shotMemos.load
    : shotMemos.any;

function normalizeShot(s: Dict, index: number, keepRuns: boolean): Shot {
  const hit = shotMemoFor(s.status, keepRuns).get(s);
  if (hit && hit.index === (finite(s.index) ? s.index : index + 1)) return hit;
  const framePrompt = text(s.framePrompt);
  const refs = texts(s.refs);
  const frameImage = text(s.frameImage) || refs[0] || "";
  const versions = records(s.versions).map((v) => ({
    p: idValue(v.p) ?? "",
    t: finite(v.t) ? v.t : 0,
  }));
  let status = oneOf(s.status, SHOT_STATES, "draft");
  // A shot's chain run ends through the run queue, which writes its outcome; only a record
  // read from storage has lost that end.
  if ((status === "queued" || status === "generating") && !keepRuns)
    status = versions.length > 0 ? "done" : frameImage ? "framed" : "draft";
  const nodes = isRecord(s.chainNodeIds)
    ? {
        frame: idValue(s.chainNodeIds.frame),
        video: idValue(s.chainNodeIds.video),
        audio: idValue(s.chainNodeIds.audio),
        tail: idValue(s.chainNodeIds.tail),
      }
    : null;
  const shot = {
    id: s.id as string,
    episodeId: s.episodeId as string,
    index: finite(s.index) ? s.index : index + 1,
    ...shotContent(s),
    refs,
    frameImage,
    endFrameImage: text(s.endFrameImage),
    mode: text(s.mode),
    chainGroupId: idValue(s.chainGroupId),
    chainNodeIds: nodes,
    audioPath: idValue(s.audioPath),
    versions,
    status,
    error: text(s.error),
  } as Partial<Shot> & Dict;
  for (const key of SHOT_TEXT_FIELDS) shot[key] = text(s[key]);
  const trimmed = framePrompt.trim();
  shot.framePrompt = trimmed.length < 60 && trimmed.startsWith("参照：") ? "" : framePrompt;
  const out = orderShot(shot as Shot);
  shotMemoFor(s.status, keepRuns).set(s, out);
  shotMemoFor(out.status, keepRuns).set(out, out);
  return out;
}

export function normalizeShots(
  list: unknown,
  episodeIds: Set<string> | string[],
  keepRuns = false,
): Shot[] {
  const known = episodeIds instanceof Set ? episodeIds : new Set(episodeIds);
  const out: Shot[] = [];
  (Array.isArray(list) ? list : []).forEach((s, i) => {
    if (!isRecord(s) || typeof s.id !== "string" || !known.has(s.episodeId as string)) return;
    out.push(normalizeShot(s, i, keepRuns));
  });
  return out;
}
