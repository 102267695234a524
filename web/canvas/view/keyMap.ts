// The canvas keyboard map: the shortcut registry's ids run against the store and the React Flow
// view. Lookups and zoom arithmetic are pure; `useCanvasKeys` wires them to the window.
import { useEffect, type MutableRefObject } from "react";
import type { ReactFlowInstance } from "@xyflow/react";
import { useAppStore, type AppStore } from "../model/appStore";
import { activeCanvas, findProject } from "../model/canvasChange";
import { flushAutosave } from "../autosave";
import { eventToShortcut, type KeyLike } from "../../frame/shortcuts/normalize";
import { useShortcutStore } from "../../frame/shortcuts/shortcutStore";
import { ALTERNATE_KEYS } from "../../frame/shortcuts/shortcutTable";
import { typingTarget } from "./cutEdge";
import { fitPadding } from "./dock/fitPadding";
import { fitCanvas, nodesBounds } from "./dock/fitCanvas";
import { VIEW_TEXTS } from "./viewTexts";
import { MAX_ZOOM, MIN_ZOOM } from "./zoomLimits";

export { typingTarget, MIN_ZOOM, MAX_ZOOM };
/** The keys zoom in steps up to here; the wheel still goes to MAX_ZOOM. */
export const KEY_ZOOM_MAX = 2.5;
export const ZOOM_STEP = 1.2;
export const PASTE_SHIFT = { x: -90, y: -20 };

/** The zoom after one Ctrl++ (dir 1) or Ctrl+- (dir -1), kept within 0.1 to 2.5. */
export function keyZoom(zoom: number, dir: 1 | -1): number {
  const next = dir > 0 ? zoom * ZOOM_STEP : zoom / ZOOM_STEP;
  return Math.min(KEY_ZOOM_MAX, Math.max(MIN_ZOOM, next));
}

/** The viewport that zooms to `zoom` keeping the screen point `at` (pane pixels) in place. */
export function zoomAround(
  vp: { x: number; y: number; zoom: number },
  at: { x: number; y: number },
  zoom: number,
): { x: number; y: number; zoom: number } {
  const fx = (at.x - vp.x) / vp.zoom;
  const fy = (at.y - vp.y) / vp.zoom;
  return { x: at.x - fx * zoom, y: at.y - fy * zoom, zoom };
}

/** The canvas after (or before, going back) the current one, wrapping; null with fewer than 2. */
export function nextCanvasId(
  ids: readonly string[],
  current: string,
  back: boolean,
): string | null {
  if (ids.length < 2) return null;
  const i = Math.max(0, ids.indexOf(current));
  return ids[(i + (back ? -1 : 1) + ids.length) % ids.length];
}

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

export interface KeyContext {
  rf: ReactFlowInstance;
  area: HTMLElement | null;
  lastMouse: { x: number; y: number } | null;
  shift: boolean;
}

function areaRect(area: HTMLElement | null): DOMRect {
  return area?.getBoundingClientRect() ?? new DOMRect(0, 0, window.innerWidth, window.innerHeight);
}

function paneSize(ctx: KeyContext): { width: number; height: number } {
  const r = areaRect(ctx.area);
  return { width: r.width, height: r.height };
}

function zoomBy(ctx: KeyContext, dir: 1 | -1) {
  const r = areaRect(ctx.area);
  const vp = ctx.rf.getViewport();
  const next = zoomAround(vp, { x: r.width / 2, y: r.height / 2 }, keyZoom(vp.zoom, dir));
  void ctx.rf.setViewport(next, { duration: 150 });
}

async function manualSave(s: AppStore) {
  try {
    await flushAutosave();
    s.showToast(VIEW_TEXTS.saved);
  } catch (error) {
    console.warn("[storage] 保存失败", error);
    s.showToast(VIEW_TEXTS.saveFailed);
  }
}

/** Runs one shortcut id; false when it was not handled (the key keeps its default). */
export function runShortcut(id: string, ctx: KeyContext): boolean {
  const s = useAppStore.getState();
  const canvas = activeCanvas(s);
  if (!canvas) return false;
  const selected = canvas.nodes.filter((n) => n.selected);
  switch (id) {
    case "undo":
      if (s.hist.past.length > 0) s.undo();
      return true;
    case "redo":
      if (s.hist.future.length > 0) s.redo();
      return true;
    case "copy": {
      const last = selected[selected.length - 1];
      if (!last) return false;
      s.copyNode(last.id);
      return true;
    }
    case "paste": {
      if (!s.clipboardNode) return false;
      const at = ctx.lastMouse ?? { x: window.innerWidth / 2, y: window.innerHeight / 2 };
      const p = ctx.rf.screenToFlowPosition(at);
      s.pasteNode({ x: p.x + PASTE_SHIFT.x, y: p.y + PASTE_SHIFT.y });
      return true;
    }
    case "selectAll":
      if (canvas.nodes.length > 0) s.selectNodesByIds(canvas.nodes.map((n) => n.id));
      return true;
    case "cancelSelect":
      s.selectNodesByIds([]);
      return true;
    case "manualSave":
      void manualSave(s);
      return true;
    case "newCanvas":
      s.addCanvas("");
      return true;
    case "nextCanvas": {
      const project = findProject(s);
      const next = project
        ? nextCanvasId(
            project.canvases.map((c) => c.id),
            canvas.id,
            ctx.shift,
          )
        : null;
      if (next) s.switchCanvas(next);
      return true;
    }
    case "searchNode":
      window.dispatchEvent(
        new CustomEvent("kelbo:open-top-panel", { detail: { panel: "search" } }),
      );
      return true;
    case "focusSelected":
      if (selected.length > 0) {
        const b = nodesBounds(selected)!;
        void ctx.rf.setCenter(b.x + b.width / 2, b.y + b.height / 2, { zoom: 1, duration: 300 });
      } else
        fitCanvas(ctx.rf, canvas.nodes, paneSize(ctx), {
          padding: fitPadding(0.3),
          duration: 300,
          maxZoom: 2,
        });
      return true;
    case "zoomIn":
      zoomBy(ctx, 1);
      return true;
    case "zoomOut":
      zoomBy(ctx, -1);
      return true;
    case "zoomReset":
      fitCanvas(ctx.rf, canvas.nodes, paneSize(ctx), {
        padding: fitPadding(0.2),
        duration: 300,
        maxZoom: 1.5,
      });
      return true;
    case "group":
      if (selected.length >= 2)
        s.createGroup(
          "normal",
          selected.map((n) => n.id),
        );
      else s.showToast(VIEW_TEXTS.groupNeedsTwo);
      return true;
    case "ungroup":
      if (s.selectedGroupId) s.ungroup(s.selectedGroupId);
      else s.showToast(VIEW_TEXTS.ungroupNeedsGroup);
      return true;
    default:
      return false;
  }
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
