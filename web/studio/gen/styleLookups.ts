// The project's visual style as a record, a prompt and a label; the flow step, default skills
// and prompts of a character's picture slots; and the loose name match used wherever a name the
// AI or the user wrote is looked up among assets.
import { assembleStepPrompt, expandAssetDescription } from "../ai/studioAi";
import {
  flowStep,
  serverAssetUrl,
  skillCatalogItems,
  stepSkills,
  type FlowSkill,
} from "../ai/studioFlow";
import {
  DEFAULT_STYLE_PHRASE,
  type Character,
  type CharSlotKey,
  type Studio,
} from "../model/studioTypes";
import { activeStudioRecord } from "../model/openStudio";
import { appearanceLine, CHAR_SLOTS } from "../model/studioText";
import { findStylePreset, type StylePreset } from "../model/visualStyles";
import { readStepDefaults } from "./modelChoice";

export const THREE_VIEW_PROMPT =
  "横版 16:9 三视图，纯白背景：正面 / 正侧（90° 侧视图）/ 背面水平排列。三个面板中角色的面部与头部特征、毛发或发型、服装或体表花纹、体型、配饰完全一致。无文字无水印。";

export interface StyleRecord {
  id: string;
  name: string;
  description: string;
  prompt: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const styleId = (studio: Studio | null | undefined): string => {
  const id = studio?.projectConfig?.visualStyleId;
  return typeof id === "string" ? id : "";
};

function styleSkill(id: string): FlowSkill | null {
  const same = (s: FlowSkill) => !!s && String(s.id) === id;
  return skillCatalogItems().find(same) ?? stepSkills("setup_after_outline").find(same) ?? null;
}

export function visualStyleRecord(studio: Studio | null | undefined): StyleRecord | null {
  const id = styleId(studio);
  if (!id) return null;
  const preset = findStylePreset(id);
  if (preset?.prompt) return { id, name: preset.name, description: "", prompt: preset.prompt };
  const skill = styleSkill(id);
  if (!skill) return null;
  return {
    id,
    name: str(skill.name),
    description: str(skill.description),
    prompt: str(skill.prompt),
  };
}

const nameAndDescription = (r: StyleRecord) => [r.name, r.description].filter(Boolean).join("，");

export function visualStylePrompt(studio: Studio | null | undefined): string {
  const record = visualStyleRecord(studio);
  if (!record) return DEFAULT_STYLE_PHRASE;
  return record.prompt || nameAndDescription(record) || DEFAULT_STYLE_PHRASE;
}

export function visualStylePhrase(studio: Studio | null | undefined): string {
  const preset = findStylePreset(styleId(studio));
  if (preset) return preset.name;
  const record = visualStyleRecord(studio);
  return record ? nameAndDescription(record) : "";
}

/** The address of a style card's picture; empty when the preset has none, and the card shows its name. */
export const stylePresetThumbnail = (
  preset: Pick<StylePreset, "thumbnail"> | null | undefined,
): string => (preset?.thumbnail ? serverAssetUrl(preset.thumbnail) : "");

// ---- character slots ----

const slotOf = (key: string) => CHAR_SLOTS.find((s) => s.key === key);

export function slotStepKey(slot: string): string {
  const own = slotOf(slot)?.step || "assets_character";
  if (!flowStep(own) && flowStep("assets_character")) return "assets_character";
  return own;
}

export const slotDefaultSkillIds = (slot: string): string[] =>
  stepSkills(slotStepKey(slot))
    .filter((s) => (s.default || s.required) && s.category !== "view")
    .map((s) => String(s.id));

export function localSlotPrompt(
  character: Character,
  slot: CharSlotKey | string,
  options: { costume?: string } = {},
): string {
  if (slot === "costume") {
    const costume = str(options.costume).trim();
    return (
      "以参考图中的角色为唯一视觉标准，保持同一人物面部、五官、发型、体型完全一致。" +
      (costume ? `仅更换服装为：${costume}。` : "仅更换服装。") +
      "姿势、构图、背景同参考图。无文字无水印。"
    );
  }
  const base = str(character?.imagePrompt).trim() || appearanceLine(character, undefined);
  if (!base) return "";
  if (slot === "multiview") return `${base}。${THREE_VIEW_PROMPT}`;
  return `角色全身立绘：从头到脚完整入镜，双腿与双脚清晰可见，人物居中。${base}`;
}

export async function renderSlotPrompt(
  character: Character,
  slot: CharSlotKey | string,
  options: {
    skillIds?: unknown[];
    params?: Record<string, unknown>;
    viewSkillIds?: unknown[];
    costume?: string;
    studio?: Studio | null;
  } = {},
): Promise<string> {
  const studio = options.studio ?? activeStudioRecord();
  const step = slotStepKey(slot);
  const skills = options.skillIds ?? slotDefaultSkillIds(slot);
  const params = { ...readStepDefaults(studio, step).params, ...(options.params ?? {}) };
  const visual = visualStylePrompt(studio);
  const appearance = appearanceLine(character, undefined);
  const description =
    slot === "costume"
      ? appearance
      : await expandAssetDescription({
          assetType: "角色",
          name: character.name,
          description: appearance,
          visual,
        });
  const text = (key: string) => str((character as Record<string, unknown>)[key]);
  const vars = {
    type: "character",
    name: character.name,
    description,
    imageType: slotOf(slot)?.label ?? "",
    slot: slotOf(slot)?.label ?? "",
    appearance,
    gender: text("gender"),
    role: text("role"),
    identity: text("identity"),
    age: text("age").trim(),
    bodyType: text("bodyType"),
    personality: text("personality"),
    catchphrase: text("catchphrase"),
    signatureProp: text("signatureProp"),
    goal: text("goal"),
    visual,
    aspectRatio: str(params.ratio) || str(params.size) || str(studio?.projectConfig?.aspectRatio),
    costume: str(options.costume).trim(),
  };
  const viewSkillIds = slot === "multiview" ? options.viewSkillIds : undefined;
  const prompt = await assembleStepPrompt(step, vars, skills, viewSkillIds ? { viewSkillIds } : {});
  return prompt.trim() ? prompt : localSlotPrompt(character, slot, options);
}

export function looseNameMatch(a: unknown, b: unknown): boolean {
  if (typeof a !== "string" || typeof b !== "string") return false;
  const x = a.trim().toLowerCase();
  const y = b.trim().toLowerCase();
  if (!x || !y) return false;
  return x === y || x.includes(y) || y.includes(x);
}
