// The desk's keys: undo, redo, copy and paste through the shortcut store, and Delete or
// Backspace for the selection. None of them acts in a field or under a dialog.
import { useEffect } from "react";
import { shortcutFor, modalOpen } from "../canvas/view/keyMap";
import { useShortcutStore } from "../frame/shortcuts/shortcutStore";
import { SHORTCUTS } from "../frame/shortcuts/shortcutTable";
import { DESK_TEXTS } from "./deskTexts";
import { useDirectorStore } from "./store";
import type { DirectorProject } from "./model/records";

// Controls that take no typed text: a slider or a switch keeps the focus after it was moved,
// and the desk's keys must still work there.
const UNTYPED_INPUTS = new Set([
  "range",
  "checkbox",
  "radio",
  "button",
  "submit",
  "reset",
  "color",
]);

/** Whether the key goes into something the user types in. */
function deskTypingTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "input") return !UNTYPED_INPUTS.has((el as HTMLInputElement).type);
  return tag === "textarea" || tag === "select" || el.isContentEditable;
}

/** The camera objects among the ids, and how many captures go with their cameras. */
function cameraLoss(
  project: DirectorProject,
  ids: readonly string[],
): { cameras: number; captures: number } {
  const picked = new Set(ids);
  let cameras = 0;
  let captures = 0;
  for (const o of project.objects) {
    if (!picked.has(o.id) || o.kind !== "camera") continue;
    cameras += 1;
    const cam = project.cameras.find((c) => c.id === o.linkedCameraId);
    captures += cam?.captures.length ?? 0;
  }
  return { cameras, captures };
}

export type DeskCommand = "undo" | "redo" | "copy" | "paste" | "delete";
type DeskStore = ReturnType<typeof useDirectorStore.getState>;
type AskDelete = (loss: { cameras: number; captures: number }) => void;

/** One command of the desk: its name and key, when it can run, and what it does. */
interface DeskAction {
  id: DeskCommand;
  label: string;
  key: string;
  when: (s: DeskStore) => boolean;
  run: (s: DeskStore, askDelete: AskDelete) => void;
}

// Undo, redo, copy and paste are the shortcut registry's commands, with its names and keys.
function registered(id: DeskCommand): Pick<DeskAction, "id" | "label" | "key"> {
  const def = SHORTCUTS.find((d) => d.id === id)!;
  return { id, label: def.name, key: def.defaultKey };
}
const always = () => true;

const DESK_ACTIONS: readonly DeskAction[] = [
  { ...registered("undo"), when: always, run: (s) => s.undo() },
  { ...registered("redo"), when: always, run: (s) => s.redo() },
  { ...registered("copy"), when: always, run: (s) => s.copySelectedObjects() },
  { ...registered("paste"), when: always, run: (s) => s.pasteClipboardObjects() },
  {
    id: "delete",
    label: DESK_TEXTS.deleteSelection,
    key: "Delete",
    when: (s) => s.selectedObjectIds.length > 0,
    run: (s, askDelete) => {
      const loss = cameraLoss(s.project, s.selectedObjectIds);
      if (loss.cameras > 0) askDelete(loss);
      else s.deleteSelectedObject();
    },
  },
];

/** The desk's command for a key, or null. */
function deskCommandFor(e: KeyboardEvent): DeskCommand | null {
  if ((e.key === "Delete" || e.key === "Backspace") && !e.ctrlKey && !e.metaKey && !e.altKey) {
    return "delete";
  }
  const id = shortcutFor(e, useShortcutStore.getState().getReverseIndex());
  return DESK_ACTIONS.find((a) => a.id !== "delete" && a.id === id)?.id ?? null;
}

/**
 * Window keys while the desk is up. A deletion that takes cameras goes to `askDelete` first,
 * since their captures go with them.
 */
export function useDeskKeys(askDelete: AskDelete) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || deskTypingTarget(e.target) || modalOpen()) return;
      const command = deskCommandFor(e);
      const action = DESK_ACTIONS.find((a) => a.id === command);
      const s = useDirectorStore.getState();
      if (!action?.when(s)) return;
      action.run(s, askDelete);
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [askDelete]);
}
