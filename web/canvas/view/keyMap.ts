// The canvas keyboard map: a key's shortcut id, looked up in the shortcut registry, runs that
// command's row of the canvas's actions. `useCanvasKeys` wires them to the window.
import { useEffect, type MutableRefObject } from "react";
import type { ReactFlowInstance } from "@xyflow/react";
import { useAppStore } from "../model/appStore";
import { eventToShortcut, type KeyLike } from "../../frame/shortcuts/normalize";
import { useShortcutStore } from "../../frame/shortcuts/shortcutStore";
import { ALTERNATE_KEYS } from "../../frame/shortcuts/shortcutTable";
import { runCanvasAction, type KeyContext } from "./canvasActions";
import { typingTarget } from "./cutEdge";
import { VIEW_TEXTS } from "./viewTexts";
import { MAX_ZOOM, MIN_ZOOM } from "./zoomLimits";

export { MIN_ZOOM, MAX_ZOOM };

/**
 * The first shortcut id bound to the event's key, else the command the key is an alternate of,
 * or null. Shift with the next-canvas key goes back through the list, so that combination
 * counts as the next-canvas key too.
 */
export function shortcutFor(event: KeyLike, index: Record<string, string[]>): string | null {
  const pressed = eventToShortcut(event);
  const id =
    index[pressed]?.[0] ??
    (Object.hasOwn(ALTERNATE_KEYS, pressed) ? ALTERNATE_KEYS[pressed] : null);
  if (id) return id;
  if (!event.shiftKey) return null;
  // A DOM event's fields are getters on its prototype: spelled out, not spread.
  const plain = {
    key: event.key,
    ctrlKey: event.ctrlKey,
    metaKey: event.metaKey,
    altKey: event.altKey,
    shiftKey: false,
  };
  const unshifted = index[eventToShortcut(plain)]?.[0];
  return unshifted === "nextCanvas" ? unshifted : null;
}

/** Whether a modal dialog is open: the canvas behind it takes no keys then. */
export function modalOpen(doc: Document = document): boolean {
  return !!doc.querySelector('[role="dialog"], [role="alertdialog"], .ui-modal-overlay');
}

export function pickBarText(refKind: string | null): string {
  return refKind === null ? VIEW_TEXTS.addPickBar : VIEW_TEXTS.refPickBar(refKind);
}

export function pickCursorLabel(refKind: string | null): string {
  return refKind === null ? VIEW_TEXTS.addPickCursor : VIEW_TEXTS.refPickCursor(refKind);
}

/** Runs one shortcut id; false when it was not handled (the key keeps its default). */
export function runShortcut(id: string, ctx: KeyContext): boolean {
  return runCanvasAction(id, ctx);
}

export interface CanvasKeysOptions {
  rf: ReactFlowInstance;
  areaRef: MutableRefObject<HTMLElement | null>;
  lastMouse: MutableRefObject<{ x: number; y: number } | null>;
  setSpaceHeld: (held: boolean) => void;
}

/** The window listeners of the key map and of the held Space; removed when the view goes. */
export function useCanvasKeys({ rf, areaRef, lastMouse, setSpaceHeld }: CanvasKeysOptions) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (typingTarget(e.target) || modalOpen()) return;
      if (e.key === " " || e.code === "Space") {
        if (!e.repeat) setSpaceHeld(true);
        e.preventDefault();
        return;
      }
      const id = shortcutFor(e, useShortcutStore.getState().getReverseIndex());
      if (!id) return;
      let handled = false;
      try {
        handled = runShortcut(id, {
          rf,
          area: areaRef.current,
          lastMouse: lastMouse.current,
          shift: e.shiftKey,
        });
      } catch (error) {
        console.warn("[shortcuts dispatch]", id, error instanceof Error ? error.message : error);
        handled = false;
      }
      if (handled) e.preventDefault();
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === " " || e.code === "Space") setSpaceHeld(false);
    };
    const onBlur = () => setSpaceHeld(false);
    window.addEventListener("keydown", onKey);
    window.addEventListener("keyup", onKeyUp);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keyup", onKeyUp);
      window.removeEventListener("blur", onBlur);
    };
  }, [rf, areaRef, lastMouse, setSpaceHeld]);

  // Escape ends the picks, also those waiting in the asset library.
  const picking = useAppStore((s) => s.refPick !== null || s.groupAddPick !== null);
  useEffect(() => {
    if (!picking) return;
    const onEsc = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      const s = useAppStore.getState();
      s.setRefPick(null);
      s.setGroupAddPick(null);
    };
    window.addEventListener("keydown", onEsc);
    return () => window.removeEventListener("keydown", onEsc);
  }, [picking]);
}
