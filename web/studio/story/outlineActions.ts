// Starting the outline and character calls, and taking their replies into the studio record.
import { useAppStore } from "../../canvas/model/appStore";
import { messageOf } from "../../frame/messageOf";
import { runStudioFeature } from "../ai/studioAi";
import { writePipelineNodes } from "../gen/canvasChains";
import { activeStudioRecord } from "../model/openStudio";
import type { Studio } from "../model/studioTypes";
import { settingCardText } from "../model/studioText";
import { useStudioStore } from "../studioStore";
import { pickTextModel, type TextModelEntry } from "../textModels";
import {
  formatOutlineText,
  mergeCharacterProfiles,
  parseCharacterProfiles,
  parseOutlineReply,
  syncOutlineCast,
} from "./storyRules";
import { CHARACTER_STEPS, OUTLINE_STEPS, OUTLINE_TEXTS as T } from "./storyTexts";

export type Ask = (text: string) => Promise<boolean>;

const toast = (text: string) => useAppStore.getState().showToast(text);
const unique = (ids: unknown[] | undefined) => [...new Set(ids ?? [])];

export function outlineModel(): TextModelEntry | null {
  const model = pickTextModel(activeStudioRecord()?.featureModelPrefs?.outline);
  if (!model) toast(T.noModel);
  return model;
}

export async function requestOutline(model: TextModelEntry, ask: Ask): Promise<void> {
  const studio = activeStudioRecord();
  if (!studio) return;
  const context: Record<string, string> = {};
  const source = studio.pendingSource?.text?.trim() ?? "";
  const existing = studio.outline.text.trim();
  if (source) context["原文"] = source;
  else if (existing) context["现有大纲"] = existing;
  else return void toast(T.noSource);
  const p = studio.proposal;
  if (p?.title) {
    context["已选提案"] = [
      `剧名：${p.title}`,
      p.synopsis ? `简介：${p.synopsis}` : "",
      p.conflict ? `核心冲突：${p.conflict}` : "",
      p.hooks ? `爽点钩子：${p.hooks}` : "",
    ]
      .filter(Boolean)
      .join("\n");
  }
  const card = settingCardText(studio.setting);
  if (card) context["故事设定卡"] = card;
  if (existing && !(await ask(T.overwrite))) return;
  await runStudioFeature({
    feature: "outline",
    skillIds: unique(useStudioStore.getState().skillSel.outline),
    context,
    model,
    steps: OUTLINE_STEPS,
  });
}

/** An outline reply into the record, the project name and the canvas mirror. */
export function takeOutlineReply(text: string): void {
  const app = useAppStore.getState();
  const studio = activeStudioRecord();
  if (!studio) return;
  let parsed;
  try {
    parsed = parseOutlineReply(text);
  } catch (e) {
    console.warn(T.warn, messageOf(e, String(e)), text);
    return void toast(T.unreadable);
  }
  const formatted = formatOutlineText(parsed);
  const { assets, added } = syncOutlineCast(studio.assets, parsed);
  app.updateStudio((s) => ({
    outline: {
      text: formatted,
      logline: parsed.logline,
      synopsis: parsed.synopsis,
      characters: parsed.characters,
    },
    assets: { ...s.assets, characters: assets.characters },
    setting:
      !s.setting && parsed.setting && (parsed.setting.genre || parsed.setting.people)
        ? parsed.setting
        : s.setting,
    stepDone: { ...s.stepDone, outline: true },
  }));
  if (parsed.title && app.activeProjectId) app.renameProject(app.activeProjectId, parsed.title);
  writePipelineNodes({
    key: "outline",
    groupName: T.groupName,
    inputTitle: T.inputTitle,
    inputText: studio.pendingSource?.text || parsed.logline,
    outputTitle: T.outputTitle(parsed.title),
    outputText: formatted,
  });
  toast(added > 0 ? T.synced(parsed.characters.length) : T.done);
}

export function requestCharacterProfiles(names: string[]): void {
  const studio = activeStudioRecord();
  if (!studio || names.length === 0) return;
  const prefs = studio.featureModelPrefs ?? {};
  const model = pickTextModel(prefs.characters || prefs.outline);
  if (!model) return void toast(T.noModel);
  runCharacterProfiles(studio, names, model, {
    skillIds: unique(useStudioStore.getState().skillSel.characters),
  });
}

/**
 * The profile call for `names`, with the story's outline and setting card around them; an
 * episode's script, when given, goes in after the outline.
 */
export function runCharacterProfiles(
  studio: Studio,
  names: string[],
  model: TextModelEntry,
  { script, skillIds = [] }: { script?: string; skillIds?: unknown[] } = {},
): void {
  const context: Record<string, string> = {};
  const outline = studio.outline.text.trim();
  if (outline) context["故事大纲"] = outline;
  if (script !== undefined) context["本集剧本"] = script;
  context["角色名单"] = names.join("、");
  const card = settingCardText(studio.setting);
  if (card) context["故事设定卡"] = card;
  void runStudioFeature({
    feature: "characters",
    skillIds,
    context,
    model,
    steps: CHARACTER_STEPS,
    take: mergeProfilesInto,
  });
}

export interface ProfileCounts {
  filled: number;
  added: number;
  empty: number;
}

/**
 * A characters reply merged into the library of the project that asked, as it lands, whatever
 * page or project is shown then; the counts, or null when unreadable (the library stays).
 */
function mergeProfilesInto(projectId: string, text: string): ProfileCounts | null {
  let profiles;
  try {
    profiles = parseCharacterProfiles(text);
  } catch (e) {
    console.warn(T.charWarn, messageOf(e, String(e)), text);
    return null;
  }
  let counts: ProfileCounts | null = null;
  useAppStore.getState().updateStudioOf(projectId, (s) => {
    const res = mergeCharacterProfiles(s.assets.characters, profiles, {
      studio: s,
      outlineCharacters: s.outline.characters,
    });
    counts = { filled: res.filled, added: res.added, empty: res.empty };
    return {
      assets: { ...s.assets, characters: res.characters },
      stepDone: { ...s.stepDone, characters: true },
    };
  });
  return counts;
}

/** What the landing made of a characters reply: the counts, or null when it was unreadable. */
export const profileCounts = (result: { taken?: unknown }): ProfileCounts | null =>
  (result.taken as ProfileCounts | null | undefined) ?? null;

export function takeCharactersReply(counts: ProfileCounts | null): void {
  if (!counts) return void toast(T.charUnreadable);
  toast(counts.empty > 0 ? T.charEmpty(counts.empty) : T.charDone(counts.filled, counts.added));
}
