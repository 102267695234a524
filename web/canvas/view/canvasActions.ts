// The canvas editor's commands as rows: each one's name and key (those of the shortcut table),
// when it can run, what a key does while it cannot, and what it does. The key map and the pane's
// context menu read these rows, so a command is written once.
import type { ReactFlowInstance } from "@xyflow/react";
import { useAppStore, type AppStore } from "../model/appStore";
import { activeCanvas, findProject } from "../model/canvasChange";
import type { Canvas } from "../model/records";
import { flushAutosave } from "../autosave";
import { SHORTCUTS } from "../../frame/shortcuts/shortcutTable";
import { fitPadding } from "./dock/fitPadding";
import { fitCanvas, nodesBounds } from "./dock/fitCanvas";
import { VIEW_TEXTS } from "./viewTexts";
import { MIN_ZOOM } from "./zoomLimits";

/** The keys zoom in steps up to here; the wheel still goes to MAX_ZOOM. */
const KEY_ZOOM_MAX = 2.5;
const ZOOM_STEP = 1.2;
/** A paste lands so that the pointer is near the pasted card's title. */
const PASTE_SHIFT = { x: -90, y: -20 };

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

/** Where a command runs: the view, the pane's box, the pointer and the held Shift. */
export interface KeyContext {
  rf: ReactFlowInstance;
  area: HTMLElement | null;
  lastMouse: { x: number; y: number } | null;
  shift: boolean;
}

/**
 * Where a command runs: the key map gives the view; a menu gives its own canvas point for what
 * it places instead.
 */
export type ActionContext = Partial<KeyContext> & { at?: { x: number; y: number } };

function view(ctx: ActionContext): KeyContext {
  if (!ctx.rf) throw new Error("no canvas view");
  return {
    rf: ctx.rf,
    area: ctx.area ?? null,
    lastMouse: ctx.lastMouse ?? null,
    shift: !!ctx.shift,
  };
}

export interface CanvasAction {
  id: string;
  label: string;
  /** The key the menus show beside the label (the table's default; the keys go by the user's). */
  key: string;
  /** Whether the command can run on the active canvas now. */
  when: (s: AppStore, canvas: Canvas) => boolean;
  /**
   * A key pressed while `when` is false: "pass" leaves it to the page, "take" takes it and does
   * nothing, a function takes it and tells the user why.
   */
  off: "pass" | "take" | ((s: AppStore) => void);
  run: (s: AppStore, canvas: Canvas, ctx: ActionContext) => void;
}

const always = () => true;
const selectedOf = (canvas: Canvas) => canvas.nodes.filter((n) => n.selected);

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

type Rule = Omit<CanvasAction, "id" | "label" | "key">;

// By the shortcut table's ids; every row of the table has its rule here.
const RULES: Record<string, Rule> = {
  zoomIn: { when: always, off: "pass", run: (_s, _c, ctx) => zoomBy(view(ctx), 1) },
  zoomOut: { when: always, off: "pass", run: (_s, _c, ctx) => zoomBy(view(ctx), -1) },
  zoomReset: {
    when: always,
    off: "pass",
    run: (_s, canvas, ctx) => {
      const v = view(ctx);
      fitCanvas(v.rf, canvas.nodes, paneSize(v), {
        padding: fitPadding(0.2),
        duration: 300,
        maxZoom: 1.5,
      });
    },
  },
  focusSelected: {
    when: always,
    off: "pass",
    run: (_s, canvas, ctx) => {
      const v = view(ctx);
      const selected = selectedOf(canvas);
      if (selected.length > 0) {
        const b = nodesBounds(selected)!;
        void v.rf.setCenter(b.x + b.width / 2, b.y + b.height / 2, { zoom: 1, duration: 300 });
      } else
        fitCanvas(v.rf, canvas.nodes, paneSize(v), {
          padding: fitPadding(0.3),
          duration: 300,
          maxZoom: 2,
        });
    },
  },
  undo: { when: (s) => s.hist.past.length > 0, off: "take", run: (s) => s.undo() },
  redo: { when: (s) => s.hist.future.length > 0, off: "take", run: (s) => s.redo() },
  selectAll: {
    when: (_s, canvas) => canvas.nodes.length > 0,
    off: "take",
    run: (s, canvas) => s.selectNodesByIds(canvas.nodes.map((n) => n.id)),
  },
  cancelSelect: { when: always, off: "pass", run: (s) => s.selectNodesByIds([]) },
  searchNode: {
    when: always,
    off: "pass",
    run: () =>
      window.dispatchEvent(
        new CustomEvent("kelbo:open-top-panel", { detail: { panel: "search" } }),
      ),
  },
  newCanvas: { when: always, off: "pass", run: (s) => s.addCanvas("") },
  nextCanvas: {
    when: always,
    off: "pass",
    run: (s, canvas, ctx) => {
      const project = findProject(s);
      const next = project
        ? nextCanvasId(
            project.canvases.map((c) => c.id),
            canvas.id,
            !!ctx.shift,
          )
        : null;
      if (next) s.switchCanvas(next);
    },
  },
  group: {
    when: (_s, canvas) => selectedOf(canvas).length >= 2,
    off: (s) => s.showToast(VIEW_TEXTS.groupNeedsTwo),
    run: (s, canvas) =>
      s.createGroup(
        "normal",
        selectedOf(canvas).map((n) => n.id),
      ),
  },
  ungroup: {
    when: (s) => !!s.selectedGroupId,
    off: (s) => s.showToast(VIEW_TEXTS.ungroupNeedsGroup),
    run: (s) => s.ungroup(s.selectedGroupId!),
  },
  copy: {
    when: (_s, canvas) => selectedOf(canvas).length > 0,
    off: "pass",
    run: (s, canvas) => {
      const selected = selectedOf(canvas);
      s.copyNode(selected[selected.length - 1].id);
    },
  },
  paste: {
    when: (s) => !!s.clipboardNode,
    off: "pass",
    run: (s, _c, ctx) => {
      const at =
        ctx.at ??
        view(ctx).rf.screenToFlowPosition(
          ctx.lastMouse ?? { x: window.innerWidth / 2, y: window.innerHeight / 2 },
        );
      s.pasteNode({ x: at.x + PASTE_SHIFT.x, y: at.y + PASTE_SHIFT.y });
    },
  },
  manualSave: { when: always, off: "pass", run: (s) => void manualSave(s) },
};

export const CANVAS_ACTIONS: readonly CanvasAction[] = SHORTCUTS.filter((d) =>
  Object.hasOwn(RULES, d.id),
).map((d) => ({ id: d.id, label: d.name, key: d.defaultKey, ...RULES[d.id] }));

const BY_ID = new Map(CANVAS_ACTIONS.map((a) => [a.id, a]));

/** The row of a command id. */
export function canvasAction(id: string): CanvasAction | undefined {
  return BY_ID.get(id);
}

/**
 * Runs a command on the active canvas; false when it was not handled (no canvas, no such
 * command, or one that cannot run now and leaves its key to the page).
 */
export function runCanvasAction(id: string, ctx: ActionContext): boolean {
  const action = BY_ID.get(id);
  const s = useAppStore.getState();
  const canvas = activeCanvas(s);
  if (!action || !canvas) return false;
  if (action.when(s, canvas)) {
    action.run(s, canvas, ctx);
    return true;
  }
  if (action.off === "pass") return false;
  if (action.off !== "take") action.off(s);
  return true;
}

/** Whether the command can run on the active canvas now, for a menu entry or a button. */
export function useCanvasActionOn(action: CanvasAction): boolean {
  return useAppStore((s) => {
    const canvas = activeCanvas(s);
    return !!canvas && action.when(s, canvas);
  });
}
