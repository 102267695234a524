// The texts the studio writes on the page for a shot's pictures and videos, with no server call:
// the first-frame prompt, the three video prompts with their sound and music lines, and the
// naming of reference pictures inside a prompt. All pure: empty inputs give fixed fallbacks.
// Lengths count UTF-16 code units, so one Chinese character is one.
import type { Character, PropAsset, SceneAsset, Shot, Studio, Utterance } from "./studioTypes";

export interface PromptRef {
  n: number;
  kind: string;
  name: string;
  nodeId?: string;
  id?: string;
  rel?: string;
  refMedia?: string;
  speaker?: string;
}

/** A shot, or the variable record a shot chain makes for one of its nodes. */
export interface PromptSource {
  shotType?: string;
  desc?: string;
  description?: string;
  sceneId?: string | null;
  sceneText?: string;
  charIds?: string[];
  cast?: string[];
  charFallback?: string;
  propIds?: string[];
  motion?: string;
  endFrame?: string;
  fields?: Record<string, string | undefined>;
  utterances?: Array<Partial<Utterance>>;
  dialogue?: string;
  index?: number;
}

export const VIDEO_MODE_LABELS: Record<string, string> = {
  t2i: "T2I",
  i2va: "I2VA",
  fl2va: "FL2VA",
  ref2va: "REF2VA",
};

export const REF_KIND_LABELS: Record<string, string> = {
  character: "角色形象",
  scene: "场景",
  prop: "道具",
  frame: "首帧",
  tail: "尾帧",
  media: "画面",
};

const TIER_TO_RESOLUTION: Record<string, string> = {
  "720p": "1K",
  "1080p": "2K",
  "2K": "2K",
  "4K": "4K",
};
export const tierResolution = (tier: string): string => TIER_TO_RESOLUTION[tier] ?? tier;

export const STUDIO_ASSET_KINDS = [
  { collection: "characters", type: "character", label: "角色", template: "角色形象" },
  { collection: "scenes", type: "scene", label: "场景", template: "场景概念图" },
  { collection: "props", type: "prop", label: "道具", template: "道具设定图" },
  { collection: "voices", type: "voice", label: "音色", template: "音色试听" },
] as const;

export const ASSET_STEP_KEYS: Record<string, string> = {
  character: "assets_character",
  scene: "assets_scene",
  prop: "assets_prop",
  voice: "assets_voice",
};

export const STEP_SKILL_TABS: Record<string, string> = {
  assets_character: "assets",
  assets_character_views: "assets",
  assets_scene: "assets",
  assets_prop: "assets",
  assets_voice: "assets",
  frame: "storyboard",
  video: "storyboard",
  audio: "film",
};

export const NO_PEOPLE_RULE =
  "画面中禁止出现任何人物、角色、人形（no people, no characters, no human figures）。";

type Cue = [keywords: string[], phrase: string];

const SOUND_EVENTS: Cue[] = [
  [["雨"], "rain pattering"],
  [["雪"], "snow falling"],
  [["风"], "wind"],
  [["雷"], "thunder"],
  [["脚步"], "footsteps"],
  [["楼梯", "台阶"], "footsteps on stairs"],
  [["门"], "door sound"],
  [["水", "水珠", "水滴"], "water dripping"],
  [["灯", "灯管"], "flickering light hum"],
  [["车", "引擎"], "engine hum"],
  [["人声", "嘈杂"], "ambient crowd murmur"],
];

const SOUND_PLACES: Cue[] = [
  [
    ["室内", "屋里", "房间", "客厅", "卧室", "厨房", "办公室", "电梯", "走廊", "楼道", "楼梯间"],
    "enclosed indoor room tone with soft reverberation",
  ],
  [
    ["室外", "户外", "街", "马路", "巷", "广场", "公园", "天台", "屋顶", "码头"],
    "open outdoor ambience with distant city activity",
  ],
  [["夜", "深夜", "黑暗", "月光"], "quiet night ambience with a faint distant hum"],
  [["清晨", "黎明", "早晨"], "early morning ambience with sparse distant birds"],
  [["海", "浪", "岸"], "soft waves and coastal air"],
  [["森林", "树林", "山", "草地"], "rustling leaves and light wind through trees"],
  [["医院", "病房"], "sterile indoor hum with faint equipment beeps"],
  [["教室", "学校"], "quiet classroom tone with distant hallway echoes"],
];

const MUSIC_MOODS: Cue[] = [
  [
    ["紧张", "惊恐", "恐惧", "危险", "危急", "急", "追"],
    "Low sustained strings with a slow, tense pulse",
  ],
  [["悲伤", "哭", "难过", "失落", "离别", "哀"], "Sparse solo piano in a minor key, slow tempo"],
  [["温暖", "温馨", "安心", "柔和", "治愈"], "Warm pad and soft piano, gentle mid tempo"],
  [["诡异", "阴森", "悬疑", "神秘", "恐怖"], "High sustained drone with irregular low pulses"],
  [["激烈", "打斗", "战斗", "奔跑", "追逐", "爆"], "Driving percussion with fast string ostinato"],
  [["浪漫", "柔情", "喜欢", "心动", "温柔"], "Soft strings and light harp arpeggios, slow tempo"],
  [["欢快", "开心", "轻快", "愉快", "笑"], "Light pizzicato strings with a bright mid tempo"],
  [["孤独", "空旷", "寂静", "沉默", "冷清"], "Nearly silent sustained pad, very slow tempo"],
];

const HOLD_STILL = "保持定格画面。";
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const hasAny = (text: string, words: string[]) => words.some((w) => text.includes(w));
const nonEmpty = (list: string[]) => list.filter((s) => s !== "");

// ---- text pieces ----

function shotLinesText(source: PromptSource | null | undefined): string {
  const list = Array.isArray(source?.utterances) ? source.utterances : [];
  const lines = list
    .filter((u) => u && u.kind === "line" && str(u.text))
    .map((u) => (str(u.speaker) ? `${str(u.speaker)}：${str(u.text)}` : str(u.text)));
  return lines.join("\n").trim() || str(source?.dialogue).trim();
}

/** A still picture cannot show a walk: the movement words are taken out of its description. */
export function staticDescription(text: string): string {
  const source = str(text);
  const out = source
    .replace(/从[^，。；;]*?(走到|跑到|来到|爬到)/g, "")
    .replace(/(沿着|顺着)[^，。；;]*?[走跑爬上下][^，。；;]*/g, "")
    .replace(/渐渐|缓缓|慢慢|逐步/g, "")
    .replace(/[，。；;]\s*$/, "")
    .trim();
  return out || source;
}

const trimClause = (text: unknown): string =>
  str(text)
    .trim()
    .replace(/[。；;，,]+$/, "");

// ---- sound and music ----

export function soundscapeLine(source: PromptSource | null | undefined): string {
  const s = source ?? {};
  const text = nonEmpty([
    str(s.sceneText),
    str(s.description),
    str(s.desc),
    str(s.motion),
    str(s.fields?.lighting),
  ]).join(" ");
  const phrases: string[] = [];
  for (const [words, phrase] of [...SOUND_EVENTS, ...SOUND_PLACES])
    if (hasAny(text, words) && !phrases.includes(phrase)) phrases.push(phrase);
  if (phrases.length > 0)
    return `Diegetic sound: ${phrases.slice(0, 4).join(", ")}, matching the on-screen action.`;
  const type = str(s.shotType);
  const base = hasAny(type, ["特写", "近景"])
    ? "tight close-up room tone with faint breath and cloth rustle"
    : hasAny(type, ["全景", "远景", "大远景"])
      ? "wide open ambience with distant air movement and faint background activity"
      : "mid-shot room tone with light fabric movement and soft surface resonance";
  const moving = str(s.motion) || str(s.description);
  const movement = hasAny(moving, ["走", "跑", "奔", "冲", "追"])
    ? "paced footsteps and cloth movement"
    : hasAny(moving, ["转", "回", "抬", "伸", "推", "拉"])
      ? "subtle cloth movement and a light body shift"
      : "";
  return (
    `Diegetic sound: ${base}` +
    (movement ? `, with ${movement}` : "") +
    (shotLinesText(s) ? " under the spoken lines" : "") +
    ", matching the on-screen action."
  );
}

export function musicLine(source: PromptSource | null | undefined): string {
  const s = source ?? {};
  const text = nonEmpty([
    str(s.fields?.emotion),
    str(s.fields?.lighting),
    str(s.sceneText),
    str(s.description),
    str(s.motion),
  ]).join(" ");
  const mood = MUSIC_MOODS.find(([words]) => hasAny(text, words));
  if (mood) return `${mood[1]}.`;
  if (!shotLinesText(s)) return "N/A";
  const motion = str(s.motion);
  if (hasAny(motion, ["走", "跑", "奔", "冲", "追"]))
    return "Steady low pulse following the walking pace, slow tempo.";
  if (hasAny(motion, ["静", "站", "坐", "凝视", "望", "停"]))
    return "Very slow ambient pad with long sustained tones.";
  return "Restrained ambient bed with a steady slow pulse.";
}

// ---- first frame ----

const FRAME_REF_RULES: Record<string, [string, string]> = {
  character: ["角色形象", "人物长相以此为准"],
  scene: ["场景", "环境结构以此为准"],
  prop: ["道具", "外形以此为准"],
  frame: ["首帧", "画面起点以此为准"],
};

/**
 * An age as the prompt says it: a bare number ("29", "30多", stored as a number too) is an age in
 * years; any other wording ("中年", "二十岁") is kept as written.
 */
function ageText(age: unknown): string {
  const t = (typeof age === "number" && Number.isFinite(age) ? String(age) : str(age)).trim();
  const bare = /^(\d{1,3})\s*(多|出头|左右|上下)?$/.exec(t);
  if (!bare) return t;
  const [, years, about] = bare;
  return about === "多" ? `${years}多岁` : `${years}岁${about ?? ""}`;
}

function peopleFeatures(source: PromptSource, studio: Studio | null | undefined): string {
  const characters = studio?.assets?.characters ?? [];
  const ids = Array.isArray(source.charIds) ? source.charIds : [];
  let found = characters.filter((c) => ids.includes(c.id));
  if (found.length === 0) {
    const cast = Array.isArray(source.cast) ? source.cast : [];
    found = cast.flatMap((name) => characters.filter((c) => c.name === name).slice(0, 1));
  }
  if (found.length === 0)
    return str(source.charFallback)
      .replace(/^人物特征：/, "")
      .slice(0, 60);
  const one = (c: Character) => {
    const clothing = (str((c as Record<string, unknown>).clothing) || str(c.appearance)).trim();
    const mark = (str(c.signatureProp) || str(c.identifyingMarks)).trim();
    return nonEmpty([
      ageText(c.age),
      str(c.hairstyle).trim(),
      clothing.slice(0, 20),
      mark.slice(0, 12),
    ]).join("，");
  };
  return found.map(one).join("；").slice(0, 60);
}

export function buildFramePrompt(input: {
  source?: PromptSource | null;
  studio?: Studio | null;
  refs?: PromptRef[] | null;
}): string {
  const source = input.source ?? {};
  const studio = input.studio;
  const refs = [...(input.refs ?? [])].sort((a, b) => a.n - b.n);
  const refLine = refs.length
    ? refs
        .map((r) => {
          const [label, rule] = FRAME_REF_RULES[r.kind] ?? ["参考", "以此为准"];
          return `@${r.n} ${str(r.name)}·${label}（${rule}）`;
        })
        .join("；") + "。"
    : "";

  const first = nonEmpty([
    str(source.shotType),
    staticDescription(str(source.desc) || str(source.description)),
  ]).join("，");
  const scene = (studio?.assets?.scenes ?? []).find(
    (s) => !!source.sceneId && s.id === source.sceneId,
  );
  const place = (str(scene?.description) || str(source.sceneText)).replace(/[。.；;]\s*$/, "");
  const features = refs.some((r) => r.kind === "character") ? "" : peopleFeatures(source, studio);
  const propIds = Array.isArray(source.propIds) ? source.propIds : [];
  const props = (studio?.assets?.props ?? [])
    .filter((p) => propIds.includes(p.id))
    .map((p) => p.name);
  const ratio = str(studio?.projectConfig?.aspectRatio);

  const segments = (people: string) =>
    nonEmpty([
      first,
      place ? `环境：${place}` : "",
      people ? `人物：${people}` : "",
      props.length ? `道具：${props.join("、")}` : "",
      ratio ? `画幅：${ratio}` : "",
    ]);
  const join = (list: string[]) => (list.length ? `${list.join("。")}。` : "");
  let body = join(segments(features));
  if (features && body.length > 200) {
    const others = segments("").join("。");
    const budget = 200 - (others.length + 4);
    body = join(segments(budget > 20 ? features.slice(0, Math.max(10, budget - 4)) : ""));
  }
  return refLine ? `${refLine}\n${body}` : body;
}

// ---- video prompts ----

const picture = (n: number) => `<Picture ${n}>`;

function i2vaHead(frame: PromptRef | undefined): string[] {
  if (!frame) return [];
  return [
    `For the target video, at 0.00 seconds into the target video, ${picture(frame.n)} (from [Shot 1]) is fully referenced.`,
    "",
  ];
}

const describe = (clauses: string[]) =>
  `integrated_multimodal_description: [Shot 1] ${clauses.length ? clauses.join("；") : HOLD_STILL}`;
const labelled = (label: string, value: unknown) => {
  const v = trimClause(value);
  return v ? `${label}${v}` : "";
};

function soundLines(source: PromptSource) {
  return [
    `overall_soundscape: ${soundscapeLine(source)}`,
    `non_diegetic_music: ${musicLine(source)}`,
  ];
}

export function buildI2vaPrompt(input: {
  source?: PromptSource | null;
  refs?: PromptRef[] | null;
}): string {
  const source = input.source ?? {};
  const refs = input.refs ?? [];
  const clauses = nonEmpty([
    trimClause(str(source.motion) || str(source.description)),
    labelled("camera: ", source.fields?.cameraMove),
    labelled("dialogue: ", shotLinesText(source)),
  ]);
  return [
    ...i2vaHead(refs.find((r) => r.kind === "frame")),
    describe(clauses),
    ...soundLines(source),
  ].join("\n");
}

export function buildFl2vaPrompt(input: {
  source?: PromptSource | null;
  refs?: PromptRef[] | null;
}): string {
  const source = input.source ?? {};
  const refs = input.refs ?? [];
  const frame = refs.find((r) => r.kind === "frame");
  const tail = refs.find((r) => r.kind === "tail");
  const head =
    frame && tail
      ? [
          `For the target video, ${picture(frame.n)} (from [Shot 1] start) and ${picture(tail.n)} (from [Shot 1] end) are fully referenced. The motion must transition smoothly from ${picture(frame.n)} to ${picture(tail.n)}, ending exactly in the state shown in ${picture(tail.n)}.`,
          "",
        ]
      : i2vaHead(frame);
  const clauses = nonEmpty([
    trimClause(str(source.motion) || str(source.description)),
    labelled("ending state: ", source.endFrame),
    labelled("dialogue: ", shotLinesText(source)),
  ]);
  return [...head, describe(clauses), ...soundLines(source)].join("\n");
}

const byNameOrId = <T extends { id: string; name: string }>(
  list: T[] | undefined,
  ref: PromptRef,
): T | undefined =>
  (list ?? []).find((x) => x.name === ref.name) ??
  (list ?? []).find((x) => !!ref.id && x.id === ref.id);

function subjectLine(ref: PromptRef, studio: Studio | null | undefined): string {
  const subject = `<Subject ${ref.n}>`;
  const assets = studio?.assets;
  if (ref.kind === "character") {
    const c = byNameOrId<Character>(assets?.characters, ref);
    const clothing =
      str((c as Record<string, unknown> | undefined)?.clothing) || str(c?.appearance);
    const mark = str(c?.signatureProp) || str(c?.identifyingMarks);
    const details = nonEmpty([str(c?.hairstyle), clothing.slice(0, 30), mark.slice(0, 15)]).join(
      ", ",
    );
    return `${subject} is ${ref.name} in ${picture(ref.n)}, with ${details || "the appearance shown in the reference"}.`;
  }
  if (ref.kind === "scene") {
    const s = byNameOrId<SceneAsset>(assets?.scenes, ref);
    return `${subject} is the scene "${ref.name}" in ${picture(ref.n)}, with structure: ${str(s?.description) || ref.name}.`;
  }
  if (ref.kind === "prop") {
    const p = byNameOrId<PropAsset>(assets?.props, ref);
    return `${subject} is the prop "${ref.name}" in ${picture(ref.n)}, with appearance: ${str(p?.description) || ref.name}.`;
  }
  return "";
}

export function buildRef2vaPrompt(input: {
  source?: PromptSource | null;
  studio?: Studio | null;
  refs?: PromptRef[] | null;
}): string {
  const source = input.source ?? {};
  const subjects = (input.refs ?? []).filter((r) => r.kind !== "frame" && r.kind !== "tail");
  const definitions = nonEmpty(subjects.map((r) => subjectLine(r, input.studio)));
  const cut = (v: unknown) =>
    str(v)
      .trim()
      .replace(/[。.；;，,]$/, "");
  const mood = nonEmpty([cut(source.fields?.lighting), cut(source.fields?.emotion)]).join("，");
  const clauses = nonEmpty([
    mood,
    cut(str(source.motion) || str(source.description) || str(source.desc)),
    cut(source.fields?.cameraMove),
    cut(source.endFrame),
  ]);
  const index =
    Number.isFinite(source.index) && (source.index as number) > 0 ? (source.index as number) : 1;
  const label = `[S${String(index).padStart(2, "0")}]`;
  return [
    `subject_definitions:\n${definitions.length ? definitions.join("\n") : "No reference subjects provided."}`,
    `summary: [reference generation] ${subjects.length ? "Generate a video shot based on the provided reference images." : "Generate a video shot from text description only."}`,
    `retention_analysis:\n${subjects.length ? subjects.map((r) => `<Subject ${r.n}> (${r.name}): fully_preserved.`).join("\n") : "No reference subjects."}`,
    `detailed_description: ${label} ${clauses.length ? `${clauses.join("。")}。` : HOLD_STILL}`,
    ...soundLines(source),
  ].join("\n");
}

export function buildLocalPrompt(input: {
  source?: PromptSource | null;
  studio?: Studio | null;
  mode?: string;
  refs?: PromptRef[] | null;
  stepKey?: string;
}): string {
  if (input.stepKey === "frame") return buildFramePrompt(input);
  if (input.mode === "i2va") return buildI2vaPrompt(input);
  if (input.mode === "fl2va") return buildFl2vaPrompt(input);
  return buildRef2vaPrompt(input);
}

// ---- references named inside a prompt ----

const annotation = (r: PromptRef) => `@${r.n}（${r.name}）`;

export function resolveNamedRefs(prompt: string, refs: PromptRef[] | null | undefined): string {
  const text = str(prompt);
  if (!text.includes("@[")) return text;
  const list = refs ?? [];
  return text.replace(/@\[([^\]\n]*)\]/g, (_, written: string) => {
    const name = written.trim();
    if (!name) return "";
    const exact = list.find((r) => r.name === name);
    const loose = list.filter((r) => !!r.name && (r.name.includes(name) || name.includes(r.name)));
    const ref = exact ?? (loose.length === 1 ? loose[0] : undefined);
    return ref ? `@${ref.n}（${name}）` : name;
  });
}

export function annotateRefs(prompt: string, refs: PromptRef[] | null | undefined): string {
  if (!str(prompt).trim()) return "";
  let text = resolveNamedRefs(prompt, refs);
  const unmentioned: PromptRef[] = [];
  for (const ref of refs ?? []) {
    if (ref.kind === "audio" || !str(ref.name).trim()) continue;
    if (text.includes(annotation(ref))) continue;
    const at = text.indexOf(ref.name);
    if (at >= 0) text = text.slice(0, at) + annotation(ref) + text.slice(at + ref.name.length);
    else unmentioned.push(ref);
  }
  if (unmentioned.length === 0) return text;
  const entries = unmentioned.map(
    (r) => `${annotation(r)}为${REF_KIND_LABELS[r.kind] ?? "画面"}参照`,
  );
  return `${text}${text.endsWith("\n") ? "" : "\n"}参照：${entries.join("；")}。`;
}

export function stripRefAnnotations(prompt: string): string {
  let text = str(prompt)
    .replace(/^参考[：:][^\n]*(\n|$)/, "")
    .replace(/^人物特征[：:][^\n]*(\n|$)/, "");
  const at = Math.max(text.lastIndexOf("参照："), text.lastIndexOf("参照:"));
  if (at >= 0) text = text.slice(0, at > 0 && text[at - 1] === "\n" ? at - 1 : at);
  return text.replace(/@\d+（([^）]*)）/g, "$1");
}

// ---- assets and the cast of a shot ----

export function ensureNoPeople(prompt: string): string {
  const text = str(prompt);
  if (!text.trim()) return NO_PEOPLE_RULE;
  if (/禁止[^\n]*人物/.test(text) || /no (people|characters|human)/i.test(text)) return text;
  return `${text.replace(/[。.]+$/, "")}。${NO_PEOPLE_RULE}`;
}

export function characterPicture(c: Character | null | undefined): {
  rel: string;
  isMultiview: boolean;
} {
  const main = str(c?.slots?.main?.selectedMedia);
  if (main) return { rel: main, isMultiview: false };
  const views = str(c?.slots?.multiview?.selectedMedia);
  if (views) return { rel: views, isMultiview: true };
  return { rel: str(c?.refMedia), isMultiview: false };
}

export function scenePicture(
  scene: SceneAsset | null | undefined,
  angleId?: string | null,
): string {
  const angle = (Array.isArray(scene?.angles) ? scene.angles : []).find(
    (a) => !!angleId && a.id === angleId,
  );
  return str(angle?.refMedia) || str(scene?.refMedia);
}

export const propPicture = (prop: PropAsset | null | undefined): string => str(prop?.refMedia);

function findCharacterByName(
  characters: Character[] | null | undefined,
  name: unknown,
): Character | null {
  const wanted = str(name).trim();
  if (!wanted) return null;
  const list = characters ?? [];
  const exact = list.find((c) => c.name === wanted);
  if (exact) return exact;
  const loose = list.filter(
    (c) => !!c.name && (c.name.includes(wanted) || wanted.includes(c.name)),
  );
  return loose.length === 1 ? loose[0] : null;
}

export function shotCast(
  shot: Partial<Shot> | null | undefined,
  characters: Character[] | null | undefined,
): Character[] {
  const list = characters ?? [];
  const unique = (found: Array<Character | null | undefined>) =>
    found.filter((c, i, all): c is Character => !!c && all.findIndex((x) => x?.id === c.id) === i);
  const byIds = unique((shot?.charIds ?? []).map((id) => list.find((c) => c.id === id)));
  if (byIds.length) return byIds;
  const byNames = unique((shot?.cast ?? []).map((n) => findCharacterByName(list, n)));
  if (byNames.length) return byNames;
  const speakers = (shot?.utterances ?? []).map((u) => u?.speakerId).filter(Boolean);
  return unique(list.filter((c) => speakers.includes(c.id)));
}

/** Width over height of a ratio text such as "16:9" or "1920 × 1080"; null for anything else. */
export function parseRatio(text: unknown): number | null {
  const m = /^(\d+(?:\.\d+)?)\s*[:：x×]\s*(\d+(?:\.\d+)?)$/.exec(str(text).trim());
  if (!m) return null;
  const w = Number(m[1]);
  const h = Number(m[2]);
  return h > 0 ? w / h : null;
}
