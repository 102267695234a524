// The episode plan and the script call: starting them and taking their replies.
import { useAppStore } from "../../canvas/model/appStore";
import { runStudioFeature } from "../ai/studioAi";
import { writePipelineNodes } from "../gen/canvasChains";
import type { Studio } from "../model/studioTypes";
import { settingCardText } from "../model/studioText";
import { useStudioStore } from "../studioStore";
import { pickTextModel, type TextModelEntry } from "../textModels";
import { activeStudioRecord } from "../model/openStudio";
import {
  assetListLines,
  castBrief,
  episodeLabel,
  episodesMirrorText,
  formatScriptText,
  parseEpisodePlan,
  parseScriptReply,
  planEpisodes,
} from "./storyRules";
import { EPISODE_STEPS, EPISODE_TEXTS as T, SCRIPT_STEPS, SCRIPT_TEXTS as S } from "./storyTexts";

const unique = (ids: unknown[] | undefined) => [...new Set(ids ?? [])];

export function requestEpisodePlan(studio: Studio, model: TextModelEntry): void {
  const c = studio.projectConfig;
  const count = Number.isFinite(c.episodeCount) ? c.episodeCount : 0;
  const duration = Number.isFinite(c.episodeDuration) && c.episodeDuration ? c.episodeDuration : 90;
  const context: Record<string, string> = {
    故事大纲: studio.outline.text.trim() || T.none,
    分集参数: T.params(count, duration),
  };
  const cast = assetListLines(studio.assets.characters, "characters");
  if (cast) context["角色"] = cast;
  const scenes = assetListLines(studio.assets.scenes, "scenes");
  if (scenes) context["场景"] = scenes;
  const source = studio.pendingSource?.text?.trim() ?? "";
  if (source) context["原文"] = source;
  void runStudioFeature({
    feature: "episodes",
    skillIds: unique(useStudioStore.getState().skillSel.episodes),
    context,
    model,
    steps: EPISODE_STEPS,
  });
}

export function startEpisodePlan(toast: (text: string) => void): boolean {
  const studio = activeStudioRecord();
  if (!studio) return false;
  if (!(studio.projectConfig.episodeCount >= 1)) return (toast(T.countLow), false);
  if (!studio.outline.text.trim()) return (toast(T.noOutline), false);
  const model = pickTextModel(studio.featureModelPrefs?.episodes);
  if (!model) return (toast(T.noModel), false);
  requestEpisodePlan(studio, model);
  return true;
}

/** Replaces every episode (and so every shot); throws like the parser, changing nothing. */
export function applyEpisodePlan(text: string) {
  const episodes = planEpisodes(parseEpisodePlan(text));
  const app = useAppStore.getState();
  app.updateStudio((s) => {
    const ids = new Set(episodes.map((e) => e.id));
    return {
      episodes,
      shots: s.shots.filter((shot) => ids.has(shot.episodeId)),
      stepDone: { ...s.stepDone, outline: true },
    };
  });
  useStudioStore.getState().setCurrentEpisode(episodes[0]?.id ?? null);
  const outline = activeStudioRecord()?.outline.text.trim() || T.none;
  writePipelineNodes({
    key: "episodes",
    groupName: T.groupName,
    inputTitle: T.inputTitle,
    inputText: outline,
    outputTitle: T.outputTitle(episodes.length),
    outputText: episodesMirrorText(episodes),
    upstreamKey: "outline",
  });
  app.showToast(T.planned(episodes.length));
  return episodes;
}

export function requestScript(
  episodeId: string,
  opts: { model?: TextModelEntry | null; ratio?: string } = {},
): boolean {
  const studio = activeStudioRecord();
  const episode = studio?.episodes.find((e) => e.id === episodeId);
  if (!studio || !episode) return false;
  const model = opts.model ?? pickTextModel(studio.featureModelPrefs?.script);
  if (!model) return false;
  const ratio = opts.ratio ?? studio.projectConfig.aspectRatio ?? "";
  const context: Record<string, string> = {
    该集大纲: `${episodeLabel(episode)}\n${episode.synopsis || S.noSynopsis}`,
    项目设定: `故事大纲：${studio.outline.text.trim() || S.none}；画面比例 ${ratio || S.noRatio}`,
  };
  const card = settingCardText(studio.setting);
  if (card) context["故事设定卡"] = card;
  const cast = studio.assets.characters
    .filter((c) => c.name.trim() !== "")
    .map((c) => `- ${c.name}（${castBrief(c, studio.outline) || S.unset}）`);
  if (cast.length) context["角色设定"] = `${cast.join("\n")}\n${S.castRule}`;
  const scenes = studio.assets.scenes
    .filter((s) => s.name.trim() !== "")
    .map((s) => `- ${s.name}${s.description ? `：${s.description}` : ""}`);
  if (scenes.length) context["场景设定"] = scenes.join("\n");
  if (episode.script) context["现有剧本"] = episode.script;
  void runStudioFeature({
    feature: "script",
    skillIds: unique(useStudioStore.getState().skillSel.script),
    context,
    model,
    steps: SCRIPT_STEPS,
    episodeId,
  });
  return true;
}

/** Stores the formatted script (the status stays) and mirrors it; throws like the parser. */
export function applyScriptReply(text: string, episodeId: string): string {
  const script = formatScriptText(parseScriptReply(text));
  useAppStore.getState().updateStudio((s) => ({
    // the reply kept for the episode is taken now
    episodes: s.episodes.map((e) => {
      if (e.id !== episodeId) return e;
      const taken = { ...e, script };
      delete taken.scriptReply;
      return taken;
    }),
    stepDone: { ...s.stepDone, script: true },
  }));
  const episode = activeStudioRecord()?.episodes.find((e) => e.id === episodeId);
  if (episode) {
    writePipelineNodes({
      key: "script",
      episodeId,
      groupName: S.groupName(episode.index),
      inputTitle: S.inputTitle(episode.index),
      inputText: episode.synopsis || episode.title || "",
      outputTitle: S.outputTitle(episode.index),
      outputText: script,
      upstreamKey: "episodes",
    });
  }
  return script;
}
