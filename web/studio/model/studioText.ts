// The small text and voice helpers that the studio's steps share: summaries of a character for
// AI contexts and picture prompts, the story setting card, spoken lines and whose voice speaks them.
import type {
  Character,
  Shot,
  StageAppearance,
  Studio,
  Utterance,
  VoiceAsset,
} from "./studioTypes";

export const CHAR_FIELD_LABELS: Record<string, string> = {
  name: "角色名",
  age: "年龄",
  role: "定位",
  gender: "性别",
  identity: "身份",
  bodyType: "身材体型",
  personality: "性格与背景",
  appearance: "外形特征",
  catchphrase: "口头禅/金句",
  signatureProp: "标志性配饰",
  goal: "心愿/目标",
  imagePrompt: "提示词",
  boneStructure: "骨相",
  facialFeatures: "五官",
  identifyingMarks: "辨识标记",
  colorHex: "肤色 Hex",
  skinTexture: "皮肤纹理",
  hairstyle: "发型",
};
export const ROLE_PRESETS = ["男主角", "女主角", "反派", "男配", "女配", "群演"];
export const GENDER_OPTIONS = ["男", "女"];
export const SLOT_STATUS_LABELS = {
  draft: "未生成",
  generating: "生成中",
  done: "已生成",
  selected: "已选定",
};
export const PROMPT_SOURCE_LABELS = { ai: "AI", manual: "手动", generate: "出图" };

export const CHAR_SLOTS = [
  {
    key: "main",
    label: "主形象",
    voice: false,
    step: "assets_character",
    guide: "全身站姿，正面，角色标准立绘，五官清晰，服装完整",
  },
  {
    key: "multiview",
    label: "多视图",
    voice: false,
    step: "assets_character_views",
    guide: "一张图内横向等宽排布正面、侧面、背面三个全身视图，等高、脚底对齐、纯色背景",
  },
  {
    key: "costume",
    label: "换装",
    voice: false,
    step: "assets_character_costume",
    guide: "保持同一人物面部、发型、体型完全一致，仅更换为用户指定的服装",
  },
  { key: "voice", label: "音色", voice: true, step: "assets_voice", guide: null },
] as const;
export const IMAGE_SLOTS = CHAR_SLOTS.filter((s) => !s.voice);

const str = (v: unknown) => (typeof v === "string" ? v : "");
const join = (pieces: string[], by = "，") => pieces.filter((p) => p !== "").join(by);
const piece = (label: string, v: unknown) => (str(v) ? `${label}${str(v)}` : "");

export function profileLine(c: Character | null | undefined): string {
  if (!c) return "";
  return join([
    str(c.name),
    str(c.gender) ? `${c.gender}性` : "",
    str(c.age) ? `${c.age}岁` : "",
    str(c.role),
    piece("身份：", c.identity),
    piece("体型：", c.bodyType),
    piece("外形：", c.appearance),
    piece("性格与背景：", c.personality),
    piece("标志性配饰：", c.signatureProp),
    piece("口头禅：", c.catchphrase),
    piece("心愿目标：", c.goal),
  ]);
}

export function stageForEpisode(
  c: Character | null | undefined,
  episodeNo: unknown,
): StageAppearance | null {
  if (!c || typeof episodeNo !== "number" || !Number.isFinite(episodeNo) || episodeNo <= 0)
    return null;
  const stages = Array.isArray(c.stageAppearances) ? c.stageAppearances : [];
  return (
    stages.find(
      (s) =>
        (s.episodeFrom ?? 1) <= episodeNo &&
        episodeNo <= (s.episodeTo ?? 9999) &&
        str(s.description).trim() !== "",
    ) ?? null
  );
}

export function appearanceLine(c: Character | null | undefined, episodeNo: unknown): string {
  if (!c) return "";
  const stage = stageForEpisode(c, episodeNo);
  const appearance = str(c.appearance);
  const age = str(c.age).trim().replace(/岁$/, "");
  return join([
    stage ? `阶段形象（${stage.stageName || "当前阶段"}）：${stage.description.trim()}` : "",
    str(c.name),
    str(c.gender) ? `${c.gender}性` : "",
    age && !appearance.includes(`${age}岁`) ? `${age}岁` : "",
    str(c.role),
    piece("身份：", c.identity),
    piece("体型：", c.bodyType),
    piece("外形：", appearance),
    piece("骨相：", c.boneStructure),
    piece("五官：", c.facialFeatures),
    piece("辨识标记：", c.identifyingMarks),
    piece("肤色：", c.colorHex),
    piece("皮肤纹理：", c.skinTexture),
    piece("发型：", c.hairstyle),
    piece("标志性配饰：", c.signatureProp),
  ]);
}

export function settingCardText(setting: unknown): string {
  if (!setting || typeof setting !== "object" || Array.isArray(setting)) return "";
  const s = setting as Record<string, unknown>;
  return join(
    [
      piece("题材：", s.genre),
      piece("地域：", s.region),
      piece("年代：", s.era),
      piece("人群：", s.people),
      piece("语言基调：", s.language),
      piece("视觉基调：", s.visual),
    ],
    "；",
  );
}

const SPEAKER_LINE = /^([^：:]{1,16}?)\s*[：:]\s*(.+)$/s;
const LEADING_NOTE = /^(?:（[^）]*）|\([^)]*\))\s*/;

/** The spoken lines of a text, each with its speaker when the line names one. */
export function parseDialogueLines(value: string, characters: Character[] = []): Utterance[] {
  if (typeof value !== "string") return [];
  const cast = Array.isArray(characters) ? characters : [];
  const out: Utterance[] = [];
  for (const raw of value.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    const m = line.match(SPEAKER_LINE);
    const speaker = m ? m[1].trim().replace(LEADING_NOTE, "").trim() : "";
    const words = m ? m[2].trim() : line;
    if (!words) continue;
    const found = speaker ? cast.find((c) => str(c?.name).trim() === speaker) : undefined;
    out.push({ kind: "line", speakerId: found ? found.id : null, speaker, text: words });
  }
  return out;
}

/** A spoken line as an AI reply gives it: who speaks (may be empty) and what is said. */
export interface DialogueLine {
  role: string;
  line: string;
}

const SPEAKER_KEYS = ["role", "speaker", "name", "character", "角色", "人物", "说话人"];
const WORDS_KEYS = ["line", "text", "content", "dialogue", "台词", "内容"];
const firstText = (r: Record<string, unknown>, keys: string[]) => {
  for (const k of keys) {
    const v = r[k];
    if (typeof v === "string" && v.trim()) return v.trim();
  }
  return "";
};

/**
 * The lines of a reply's dialogue in any of the shapes models send: a list of {role, line} (or
 * speaker/text and the like), one text of "角色：台词" lines, a list of such texts, a list of
 * [role, line] pairs, a record from speaker to line, or a list of one-line such records. `unread` counts the entries that hold no
 * line, so that the caller can say so instead of dropping them quietly.
 */
export function readDialogue(value: unknown): { lines: DialogueLine[]; unread: number } {
  const lines: DialogueLine[] = [];
  let unread = 0;
  const fromText = (t: string) => {
    for (const u of parseDialogueLines(t)) lines.push({ role: u.speaker, line: u.text });
  };
  // a record from speaker to line; answers how many of its entries held no line
  const fromRecord = (r: Record<string, unknown>) => {
    let empty = 0;
    for (const [role, words] of Object.entries(r)) {
      if (typeof words === "string" && words.trim())
        lines.push({ role: role.trim(), line: words.trim() });
      else empty++;
    }
    return empty;
  };
  if (value === undefined || value === null) return { lines, unread };
  if (typeof value === "string") {
    fromText(value);
    return { lines, unread };
  }
  if (Array.isArray(value)) {
    for (const entry of value) {
      if (typeof entry === "string") {
        if (entry.trim()) fromText(entry);
      } else if (
        Array.isArray(entry) &&
        entry.length === 2 &&
        entry.every((x) => typeof x === "string")
      ) {
        const [role, line] = entry as string[];
        if (line.trim()) lines.push({ role: role.trim(), line: line.trim() });
        else if (role.trim()) unread++;
      } else if (entry && typeof entry === "object" && !Array.isArray(entry)) {
        const r = entry as Record<string, unknown>;
        const line = firstText(r, WORDS_KEYS);
        if (line) lines.push({ role: firstText(r, SPEAKER_KEYS), line });
        else if (!Object.keys(r).some((k) => SPEAKER_KEYS.includes(k)))
          // a one-line record from speaker to line, as a list of them keeps their order
          unread += fromRecord(r);
        else unread++;
      } else if (entry !== null && entry !== undefined) unread++;
    }
    return { lines, unread };
  }
  if (typeof value === "object") {
    const r = value as Record<string, unknown>;
    const line = firstText(r, WORDS_KEYS);
    if (line) {
      lines.push({ role: firstText(r, SPEAKER_KEYS), line });
      return { lines, unread };
    }
    unread += fromRecord(r);
    return { lines, unread };
  }
  return { lines, unread: 1 };
}

/** Dialogue lines as the studio writes them in a text: "角色：台词", one a line. */
export const dialogueText = (lines: DialogueLine[]) =>
  lines.map((d) => (d.role ? `${d.role}：${d.line}` : d.line)).join("\n");

export const voiceSampleOf = (voice: VoiceAsset | null | undefined): string =>
  voice ? (str(voice.refAudio) || str(voice.refMedia)).trim() : "";

function voices(studio: Studio): VoiceAsset[] {
  const list = studio?.assets?.voices;
  return Array.isArray(list) ? list : [];
}
function characters(studio: Studio): Character[] {
  const list = studio?.assets?.characters;
  return Array.isArray(list) ? list : [];
}

function voiceOf(studio: Studio, c: Character | undefined): VoiceAsset | null {
  if (!c || c.voiceId === null || c.voiceId === undefined) return null;
  const v = voices(studio).find((x) => String(x.id) === String(c.voiceId));
  return v && voiceSampleOf(v) ? v : null;
}

export function speakerVoice(studio: Studio, shot: Shot): VoiceAsset | null {
  const cast = characters(studio);
  for (const u of Array.isArray(shot?.utterances) ? shot.utterances : []) {
    if (!u?.speakerId) continue;
    const v = voiceOf(
      studio,
      cast.find((c) => String(c.id) === String(u.speakerId)),
    );
    if (v) return v;
  }
  for (const name of Array.isArray(shot?.cast) ? shot.cast : []) {
    const v = voiceOf(
      studio,
      cast.find((c) => c.name === name),
    );
    if (v) return v;
  }
  return null;
}

export function shotVoice(studio: Studio, shot: Shot): VoiceAsset | null {
  const spoken = speakerVoice(studio, shot);
  if (spoken) return spoken;
  const narration = studio?.projectConfig?.narrationVoiceId;
  const narrator = voices(studio).find((v) => narration && String(v.id) === String(narration));
  if (narrator && voiceSampleOf(narrator)) return narrator;
  return voices(studio).find((v) => voiceSampleOf(v)) ?? null;
}

export interface LineVoiceGroup {
  name: string;
  sample: string;
  lines: string[];
  voice: VoiceAsset;
}

/** The shot's lines grouped by the voice that speaks them, in the order of their first line. */
export function lineVoiceGroups(studio: Studio, shot: Shot): LineVoiceGroup[] {
  const cast = characters(studio);
  const shotCast = (Array.isArray(shot?.cast) ? shot.cast : [])
    .map((n) => str(n).trim())
    .filter(Boolean);
  const groups: LineVoiceGroup[] = [];
  for (const u of Array.isArray(shot?.utterances) ? shot.utterances : []) {
    if (!u || str(u.text).trim() === "") continue;
    const speaker = str(u.speaker).trim();
    let c: Character | undefined;
    if (u.speakerId !== null && u.speakerId !== undefined)
      c = cast.find((x) => String(x.id) === String(u.speakerId));
    if (!c && speaker) c = cast.find((x) => str(x.name).trim() === speaker);
    if (!c && !speaker && shotCast.length === 1)
      c = cast.find((x) => str(x.name).trim() === shotCast[0]);
    const voice = voiceOf(studio, c);
    if (!c || !voice) continue;
    const group = groups.find((g) => g.voice.id === voice.id);
    if (group) group.lines.push(u.text);
    else
      groups.push({
        name: str(c.name).trim() || str(voice.name) || "角色",
        sample: voiceSampleOf(voice),
        lines: [u.text],
        voice,
      });
  }
  return groups;
}

/** A shot's label on cards, canvas nodes and the film text: "S" and the number, at least two digits. */
export function shotNumber(n: number): string {
  return `S${String(n).padStart(2, "0")}`;
}
