// The desk's keys: undo, redo, copy and paste through the shortcut store, and Delete or
// Backspace for the selection. None of them acts in a field or under a dialog.
import { useEffect } from "react";
import { shortcutFor, modalOpen } from "../canvas/view/keyMap";
import { useShortcutStore } from "../frame/shortcuts/shortcutStore";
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
export function deskTypingTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "input") return !UNTYPED_INPUTS.has((el as HTMLInputElement).type);
  return tag === "textarea" || tag === "select" || el.isContentEditable;
}

/** The camera objects among the ids, and how many captures go with their cameras. */
export function cameraLoss(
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

/** The desk's command for a key, or null. */
export function deskCommandFor(e: KeyboardEvent): DeskCommand | null {
  if ((e.key === "Delete" || e.key === "Backspace") && !e.ctrlKey && !e.metaKey && !e.altKey) {
    return "delete";
  }
  const id = shortcutFor(e, useShortcutStore.getState().getReverseIndex());
  return id === "undo" || id === "redo" || id === "copy" || id === "paste" ? id : null;
}

/**
 * Window keys while the desk is up. A deletion that takes cameras goes to `askDelete` first,
 * since their captures go with them.
 */
export function useDeskKeys(askDelete: (loss: { cameras: number; captures: number }) => void) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || deskTypingTarget(e.target) || modalOpen()) return;
      const command = deskCommandFor(e);
      if (!command) return;
      const s = useDirectorStore.getState();
      switch (command) {
        case "undo":
          s.undo();
          break;
        case "redo":
          s.redo();
          break;
        case "copy":
          s.copySelectedObjects();
          break;
        case "paste":
          s.pasteClipboardObjects();
          break;
        case "delete": {
          const ids = s.selectedObjectIds;
          if (ids.length === 0) return;
          const loss = cameraLoss(s.project, ids);
          if (loss.cameras > 0) askDelete(loss);
          else s.deleteSelectedObject();
          break;
        }
      }
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [askDelete]);
}
