// The script page's commands as rows: writing the episode's script and going on to the assets
// (the studio's head buttons), taking or dropping a written reply, and finalizing the script or
// taking it back to a draft.
import { useAppStore } from "../../canvas/model/appStore";
import { REASON_TEXTS } from "../../frame/frameTexts";
import type { StudioCommand } from "../frame/studioCommands";
import type { Episode, Studio } from "../model/studioTypes";
import { useStudioStore } from "../studioStore";
import { pickTextModel, type TextModelEntry } from "../textModels";
import { applyScriptReply } from "./episodeActions";
import { activeStudioRecord } from "../model/openStudio";
import { SCRIPT_PAGE_TEXTS as T } from "./storyTexts";

export interface ScriptContext {
  episode: Episode;
  /** An AI call of the studio is under way. */
  running: boolean;
  /** The extraction or the profiles are under way. */
  busy: boolean;
  /** A reply written for this episode, read or not. */
  reply: string | null;
  write: (model: TextModelEntry) => void;
  extract: () => void;
}
type Row = StudioCommand<ScriptContext>;

const toast = (text: string) => useAppStore.getState().showToast(text);
/** The reply is done with: the page's copy and the one kept in the episode's record. */
const dropReply = (c: ScriptContext) => {
  useStudioStore.getState().setAiResult(null);
  if (c.episode.scriptReply === undefined) return;
  useAppStore.getState().updateStudio((s: Studio) => ({
    episodes: s.episodes.map((e) => {
      if (e.id !== c.episode.id) return e;
      const rest = { ...e };
      delete rest.scriptReply;
      return rest;
    }),
  }));
};
const setStatus = (id: string, status: "draft" | "done") =>
  useAppStore.getState().updateStudio((s: Studio) => ({
    episodes: s.episodes.map((e) => (e.id === id ? { ...e, status } : e)),
  }));

/** The studio's head buttons while the page is up. */
export const SCRIPT_HEAD: readonly Row[] = [
  {
    id: "regen",
    label: (c) => (c.episode.script ? T.regenerate : T.generate),
    when: (c) => !c.running,
    changes: true,
    run: (c) => {
      const model = pickTextModel(activeStudioRecord()?.featureModelPrefs?.script);
      if (!model) return toast(T.noModel);
      c.write(model);
    },
  },
  {
    id: "next-assets",
    label: () => T.nextAssets,
    primary: true,
    shown: (c) => !!c.episode.script,
    when: (c) => !c.running && !c.busy,
    changes: true,
    run: (c) => c.extract(),
  },
];

/** A written reply shown scene by scene. */
export const REPLY_COMMANDS: readonly Row[] = [
  { id: "discardScript", label: () => T.discard, run: dropReply },
  {
    id: "applyScript",
    label: () => T.apply,
    when: (c) => c.reply !== null,
    run: (c) => {
      applyScriptReply(c.reply ?? "", c.episode.id);
      dropReply(c);
      toast(T.applied);
    },
  },
];

export const DISMISS_REPLY: Row = { id: "dismissReply", label: () => T.dismiss, run: dropReply };

/** The script's status: a final script goes back to a draft, a draft is made final. */
function statusCommand(id: string, status: "draft" | "done", label: string, done: string): Row {
  return {
    id,
    label: () => label,
    when: (c) => !c.running,
    reason: () => REASON_TEXTS.aiBusy,
    run: (c) => {
      setStatus(c.episode.id, status);
      toast(done);
    },
  };
}
export const TO_DRAFT = statusCommand("toDraft", "draft", T.toDraft, T.toDraftDone);
export const FINALIZE = statusCommand("finalize", "done", T.finalize, T.finalized);
