// The outline step's commands as rows of the studio's head: on the outline, going on to the
// episode plan, the characters' batch and the whole-text edit; on the episode plan, back to the
// outline and on to the script.
import { useAppStore } from "../../canvas/model/appStore";
import type { StudioCommand } from "../frame/studioCommands";
import type { Studio } from "../model/studioTypes";
import { useStudioStore } from "../studioStore";
import { pickTextModel } from "../textModels";
import { requestScript } from "./episodeActions";
import { activeStudioRecord } from "../model/openStudio";
import { composeOutlineText, splitOutlineText } from "./storyRules";
import { EPISODE_TEXTS as P, OUTLINE_TEXTS as T } from "./storyTexts";

const toast = (text: string) => useAppStore.getState().showToast(text);

export interface OutlineContext {
  running: boolean;
  fullText: boolean;
  setFullText: (on: boolean) => void;
  openBatch: () => void;
  onNextStage: () => void;
}

/** Leaving the whole-text edit writes the cards again from the text as the user left it. */
function closeFullText() {
  const record = activeStudioRecord();
  if (!record) return;
  const parts = splitOutlineText(record.outline.text);
  useAppStore.getState().updateStudio((s: Studio) => ({
    outline: {
      ...s.outline,
      ...parts,
      text: composeOutlineText(parts.logline, parts.synopsis, s.assets.characters),
    },
  }));
}

export const OUTLINE_HEAD: readonly StudioCommand<OutlineContext>[] = [
  {
    id: "tostage",
    label: () => T.toStage,
    primary: true,
    when: (c) => !c.running,
    run: (c) => c.onNextStage(),
  },
  {
    id: "genchar",
    label: () => T.genChar,
    title: () => T.genCharTip,
    when: (c) => !c.running,
    changes: true,
    run: (c) => c.openBatch(),
  },
  {
    id: "editall",
    label: (c) => (c.fullText ? T.closeAll : T.editAll),
    changes: true,
    run: (c) => {
      if (c.fullText) closeFullText();
      c.setFullText(!c.fullText);
    },
  },
];

export interface PlanContext {
  running: boolean;
  back: () => void;
  /** A script is being written for this episode: the page waits for it. */
  waitFor: (episodeId: string) => void;
}

/** On to the script of the episode in hand, or the first without one; written first if needed. */
function nextScript(c: PlanContext) {
  if (useStudioStore.getState().aiCall) return;
  const record = activeStudioRecord();
  const episodes = record?.episodes ?? [];
  if (!record || episodes.length === 0) return toast(P.noEpisodes);
  const current = useStudioStore.getState().currentEpisodeId;
  const target =
    episodes.find((e) => e.id === current) ?? episodes.find((e) => !e.script) ?? episodes[0];
  useStudioStore.getState().setCurrentEpisode(target.id);
  if (target.script) return useStudioStore.getState().setActiveTab("script");
  const model = pickTextModel(record.featureModelPrefs?.script);
  if (!requestScript(target.id, { model, ratio: record.projectConfig.aspectRatio }))
    return toast(P.noModel);
  c.waitFor(target.id);
}

export const PLAN_HEAD: readonly StudioCommand<PlanContext>[] = [
  { id: "back-outline", label: () => P.back, when: (c) => !c.running, run: (c) => c.back() },
  {
    id: "next-script",
    label: () => P.nextScript,
    primary: true,
    when: (c) => !c.running,
    run: nextScript,
  },
];
