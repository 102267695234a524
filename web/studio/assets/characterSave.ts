// What the character editor writes: a field edit onto the record as it is now, the save of a new
// or an edited character, and a changed name carried everywhere the old one stands (or put back)
// after one question. Each write lands on the record as it is when it is made, since a slot's
// run may have landed since the editor drew its copy.
import type { MutableRefObject } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { expandAssetDescription } from "../ai/studioAi";
import { renderSlotPrompt, slotDefaultSkillIds } from "../gen/styleLookups";
import { STUDIO_ASSET_KINDS } from "../model/promptBuilders";
import { appendPromptHistory } from "../model/characterRepair";
import { newVoice } from "../model/studioMakers";
import type { Character, Studio, VoiceAsset } from "../model/studioTypes";
import { profileLine } from "../model/studioText";
import { ensureCharacterGroup } from "./assetGeneration";
import { bindCharacterVoice } from "./characterSlots";
import { EDITOR_TEXTS as T } from "./assetTexts";
import { renameInStudio, renameOnCanvas, renameUsage, type RenameUsage } from "./editorRules";
import type { Ask } from "../story/useAsk";

/** Projects whose "scripts already written" reminder was shown while the page is loaded. */
const remindedProjects = new Set<string>();

export function resetEditorReminderForTests() {
  remindedProjects.clear();
}

export const str = (v: unknown): string => (typeof v === "string" ? v : "");
const store = () => useAppStore.getState();

/** The name and picture prompt the editor opened with, the base its save compares against. */
export interface Opened {
  name: string;
  imagePrompt: string;
}

/** What a save or a close works on. */
export interface EditorSession {
  character: Character;
  creating: boolean;
  studio: Studio;
  projectId: string | null;
  opened: MutableRefObject<Opened | null>;
  ask: Ask;
  onClose: () => void;
}

function replaceCharacter(s: Studio, c: Character): Partial<Studio> {
  return {
    assets: { ...s.assets, characters: s.assets.characters.map((x) => (x.id === c.id ? c : x)) },
  };
}

function withCurrent(
  id: string,
  fn: (current: Character, s: Studio) => Character,
  projectId = store().activeProjectId,
) {
  if (!projectId) return;
  store().updateStudioOf(projectId, (s) => {
    const current = s.assets.characters.find((c) => c.id === id);
    return current ? replaceCharacter(s, fn(current, s)) : {};
  });
}

const describedBy = (c: Character) =>
  str(c.appearance) || str(c.identity) || str(c.description) || profileLine(c);

/** A field edit of a stored character; its first appearance also becomes its description. */
export function editStored(id: string, patch: Partial<Character>) {
  withCurrent(id, (current) => {
    const extra =
      patch.appearance !== undefined && !str(current.description)
        ? { description: patch.appearance }
        : {};
    return { ...current, ...patch, ...extra };
  });
}

// One rule for a changed name, on save and on ×: after one question it is carried everywhere
// the old name stands (studio texts and the project's canvases), or it is put back. Answers
// what was carried, or false when the name went back; true means no question was needed.
async function settleRename(
  session: EditorSession,
  oldName: string,
  name: string,
  closing: boolean,
): Promise<RenameUsage | boolean> {
  const { studio, character, opened, projectId } = session;
  // The rename belongs to the editor's project: the question may be answered after another
  // project was opened, and nothing of it may land there.
  const projectOf = () => store().projects.find((p) => p.id === projectId);
  const usage = renameUsage(studio, oldName, projectOf()?.canvases ?? []);
  const used = usage.script || usage.cast || usage.voice || usage.other;
  if (!used && !closing) return true;
  const keep = await session.ask(T.renameAsk(oldName, name), T.renameChanges(usage));
  if (!keep) {
    withCurrent(character.id, (current) => ({ ...current, name: oldName }), projectId);
    return false;
  }
  if (!used || !projectId) return true;
  store().updateStudioOf(projectId, (s) => renameInStudio(s, oldName, name));
  // The canvases follow the studio: the canvas's undo must never take the new name back
  // while the studio keeps it, so the texts come in as a change from elsewhere.
  store().applyUnrecorded(() =>
    useAppStore.setState((st) => {
      const here = st.projects.find((p) => p.id === projectId);
      if (!here) return {};
      const canvases = here.canvases.map((c) => renameOnCanvas(c, studio, oldName, name));
      if (canvases.every((c, i) => c === here.canvases[i])) return {};
      const next = { ...here, canvases, updatedAt: Date.now() };
      return { projects: st.projects.map((p) => (p === here ? next : p)) };
    }),
  );
  opened.current = opened.current ? { ...opened.current, name } : opened.current;
  return usage;
}

export async function saveCharacter(session: EditorSession) {
  const { character, creating, opened } = session;
  const name = character.name.trim();
  const toast = store().showToast;
  if (!name) return toast(T.needName);
  const base = { ...character, name };
  let next: Character = { ...base, description: describedBy(base) };
  const imagePrompt = str(next.imagePrompt).trim();
  if (imagePrompt !== (opened.current?.imagePrompt ?? ""))
    next = {
      ...next,
      promptHistory: appendPromptHistory(next.promptHistory, imagePrompt, "manual"),
    };
  if (creating) {
    store().updateStudio((s) => ({
      assets: { ...s.assets, characters: [...s.assets.characters, next] },
    }));
    session.onClose();
    ensureCharacterGroup(next);
    return toast(T.created(name));
  }
  const oldName = opened.current?.name ?? "";
  // Only what the editor sets, onto the record as it is now.
  withCurrent(next.id, (current) => {
    const promptHistory =
      next.promptHistory === character.promptHistory
        ? current.promptHistory
        : appendPromptHistory(current.promptHistory, imagePrompt, "manual");
    const named = { ...current, name };
    return { ...named, description: describedBy(named), promptHistory };
  });
  const carried =
    oldName && oldName !== name ? await settleRename(session, oldName, name, false) : null;
  const renamed = typeof carried === "object" && carried ? carried : null;
  const { projectId } = session;
  if (projectId && !remindedProjects.has(projectId)) {
    if (session.studio.episodes.some((e) => str(e.script).trim())) {
      remindedProjects.add(projectId);
      await session.ask(renamed ? T.renameCarried(renamed) : T.scriptReminder, undefined, true);
    }
  }
  session.onClose();
  toast(renamed ? T.savedRenamed(oldName, name) : T.saved);
}

/** Closing with ×: a changed name is settled first, the other fields are already stored. */
export async function closeEditor(session: EditorSession) {
  const oldName = session.opened.current?.name ?? "";
  const name = session.character.name.trim();
  if (!session.creating && oldName && name && oldName !== name) {
    const carried = await settleRename(session, oldName, name, true);
    if (typeof carried === "object") store().showToast(T.savedRenamed(oldName, name));
  }
  session.onClose();
}

/** Writes the main slot's prompt again from the profile, into the project that asked for it. */
export async function rebuildPicturePrompt(character: Character, busy: (on: boolean) => void) {
  const projectId = store().activeProjectId;
  busy(true);
  const text = await renderSlotPrompt(character, "main", {
    skillIds: slotDefaultSkillIds("main"),
  }).catch(() => "");
  busy(false);
  if (!text) return store().showToast(T.rebuildEmpty);
  withCurrent(
    character.id,
    (current) => ({
      ...current,
      imagePrompt: text,
      promptHistory: appendPromptHistory(current.promptHistory, text, "ai"),
    }),
    projectId,
  );
  store().showToast(T.rebuilt);
}

/**
 * A new voice designed from the profile and bound to the character in the project that asked for
 * it; answers it and its text.
 */
export async function designVoice(
  character: Character,
  busy: (on: boolean) => void,
): Promise<{ voice: VoiceAsset; preset: string }> {
  const projectId = store().activeProjectId;
  busy(true);
  const designed = await expandAssetDescription({
    assetType: STUDIO_ASSET_KINDS.find((k) => k.collection === "voices")!.label,
    name: character.name,
    description: profileLine(character),
  }).catch(() => "");
  busy(false);
  const voice = newVoice(character.name, designed, str(character.catchphrase).trim());
  if (projectId) {
    store().updateStudioOf(projectId, (s) => ({
      assets: { ...s.assets, voices: [...s.assets.voices, voice] },
    }));
    bindCharacterVoice(character.id, voice.id, projectId);
  }
  return { voice, preset: designed };
}
