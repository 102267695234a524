// What the creative wizard writes and asks for: the project settings it edits, the proposals
// for an idea, a picked proposal, the style change with its rebuild of the main prompts, and the
// hand-over to the outline. Each reads the record as it is when it runs.
import { useAppStore } from "../../canvas/model/appStore";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { runStudioFeature } from "../ai/studioAi";
import { renderSlotPrompt, slotDefaultSkillIds } from "../gen/styleLookups";
import { appendPromptHistory } from "../model/characterRepair";
import type { Studio } from "../model/studioTypes";
import { useStudioStore } from "../studioStore";
import { pickTextModel } from "../textModels";
import { activeStudioRecord } from "../model/openStudio";
import type { ParsedProposal } from "./storyRules";
import { IDEA_STEPS, WIZARD_TEXTS as T } from "./storyTexts";

export const toast = (text: string) => useAppStore.getState().showToast(text);
export const update = (fn: (s: Studio) => Partial<Studio>) =>
  useAppStore.getState().updateStudio(fn);
export const patchConfig = (patch: Partial<Studio["projectConfig"]>) =>
  update((s) => ({ projectConfig: { ...s.projectConfig, ...patch } }));
export const goToStep = (n: number) =>
  update(() => ({ creativeStep: Math.min(4, Math.max(0, n)) }));

export function askLogin(): boolean {
  if (useAccountStore.getState().loggedIn) return true;
  toast(T.needLogin);
  useAccountStore.getState().openDialog("login");
  return false;
}

function runIdea(model: NonNullable<ReturnType<typeof pickTextModel>>) {
  const studio = activeStudioRecord();
  const text = studio?.pendingSource?.text?.trim() ?? "";
  if (!studio || !text) return void toast(T.noIdea);
  const c = studio.projectConfig;
  void runStudioFeature({
    feature: "idea",
    skillIds: useStudioStore.getState().skillSel.idea ?? [],
    steps: IDEA_STEPS,
    model,
    context: {
      想法: text,
      创作类型: c.creative_type || "drama",
      单集时长: `${c.episodeDuration || 90}秒`,
      总集数: c.episodeCount > 0 ? String(c.episodeCount) : "未填",
      画幅比例: c.aspectRatio || "",
    },
  });
}

export function requestProposals() {
  if (useStudioStore.getState().aiCall) return;
  const model = pickTextModel(activeStudioRecord()?.featureModelPrefs?.outline);
  if (!model) return void toast(T.noModel);
  runIdea(model);
}

/** The proposal taken as the story's, its setting with it, and on to the type step. */
export function takeProposal(p: ParsedProposal) {
  update((s) => ({
    proposal: {
      title: p.title,
      conflict: p.conflict,
      hooks: p.hook,
      synopsis: p.synopsis,
      genre: "",
      selling: "",
      characters: "",
      storyStyle: "",
      visualStyle: "",
    },
    setting: p.setting,
    stepDone: { ...s.stepDone, creative: true },
    creativeStep: 2,
  }));
}

export function startCreation() {
  update((s) => ({ stepDone: { ...s.stepDone, creative: true } }));
  useStudioStore.getState().setActiveTab("outline");
  useStudioStore.getState().setPendingRun({ feature: "outline" });
}

export type Rebuild = "keep" | "all" | "none";

/**
 * New main prompts written by id into the list as it stands when the rebuild ends, in the
 * project whose style changed, even if another is open by then.
 */
export async function applyStyleChange(choice: Rebuild, styleId: string) {
  patchConfig({ visualStyleId: styleId });
  const projectId = useAppStore.getState().activeProjectId;
  const start = activeStudioRecord()?.assets.characters ?? [];
  if (choice === "none" || start.length === 0) return void toast(T.styleKept);
  const prompts = new Map<string, { from: string; to: string }>();
  let skipped = 0;
  for (const c of start) {
    if (choice === "keep" && c.promptHistory.some((h) => h.source === "manual")) {
      skipped++;
      continue;
    }
    const prompt = (
      await renderSlotPrompt(c, "main", { skillIds: slotDefaultSkillIds("main") })
    ).trim();
    if (prompt) prompts.set(c.id, { from: c.imagePrompt, to: prompt });
  }
  let rebuilt = 0;
  if (!projectId) return;
  useAppStore.getState().updateStudioOf(projectId, (s) => ({
    assets: {
      ...s.assets,
      characters: s.assets.characters.map((c) => {
        const p = prompts.get(c.id);
        if (!p) return c;
        // Edited while the rebuild ran: the user's edit stands.
        if (c.imagePrompt !== p.from) {
          skipped++;
          return c;
        }
        rebuilt++;
        return {
          ...c,
          imagePrompt: p.to,
          promptHistory: appendPromptHistory(c.promptHistory, p.to, "ai"),
        };
      }),
    },
  }));
  toast(T.styleRebuilt(rebuilt) + (skipped > 0 ? T.styleSkipped(skipped) : ""));
}
