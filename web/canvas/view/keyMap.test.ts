import { describe, expect, it } from "vitest";
import { getViewportForBounds, type ReactFlowInstance, type Viewport } from "@xyflow/react";
import { buildReverseIndex } from "../../frame/shortcuts/normalize";
import { createAppState, useAppStore } from "../model/appStore";
import { makeNode, makeProject } from "../model/records";
import { keyZoom, nextCanvasId, zoomAround } from "./canvasActions";
import { modalOpen, runShortcut, shortcutFor } from "./keyMap";
import { pinchZoom, turnedPan } from "./TouchViewport";

describe("key zoom", () => {
  it.each([
    { zoom: 1, dir: 1, want: 1.2 },
    { zoom: 2.4, dir: 1, want: 2.5 },
    { zoom: 2.5, dir: 1, want: 2.5 },
    { zoom: 6, dir: 1, want: 2.5 }, // the wheel went beyond: a key step comes back to 2.5
    { zoom: 1.2, dir: -1, want: 1 },
    { zoom: 0.11, dir: -1, want: 0.1 },
  ] as const)("$zoom, step $dir -> $want", ({ zoom, dir, want }) => {
    expect(keyZoom(zoom, dir)).toBeCloseTo(want, 10);
  });

  it("keeps the pane point under the centre in place", () => {
    const vp = { x: 100, y: -50, zoom: 0.5 };
    const at = { x: 400, y: 300 };
    const next = zoomAround(vp, at, 1);
    const before = { x: (at.x - vp.x) / vp.zoom, y: (at.y - vp.y) / vp.zoom };
    const after = { x: (at.x - next.x) / next.zoom, y: (at.y - next.y) / next.zoom };
    expect(after.x).toBeCloseTo(before.x, 10);
    expect(after.y).toBeCloseTo(before.y, 10);
    expect(next.zoom).toBe(1);
  });
});

describe("fit keys", () => {
  it.each([
    { id: "focusSelected", padding: 0.3, maxZoom: 2 },
    { id: "zoomReset", padding: 0.2, maxZoom: 1.5 },
  ])("$id fits with padding $padding, zoom at most $maxZoom", ({ id, padding, maxZoom }) => {
    const p = makeProject("适配");
    // The view is fitted around the store's nodes: one on view and one far off it, which React
    // Flow itself would not hold.
    const near = { ...makeNode("image", { x: 0, y: 0 }), measured: { width: 200, height: 180 } };
    const far = { ...makeNode("image", { x: 860, y: 0 }), measured: { width: 200, height: 180 } };
    p.canvases[0].nodes = [near, far];
    useAppStore.setState({ ...createAppState(), projects: [p], activeProjectId: p.id });
    const asked: { vp: Viewport; options?: { duration?: number } }[] = [];
    const rf = {
      setViewport: (vp: Viewport, options?: { duration?: number }) => (
        asked.push({ vp, options }),
        Promise.resolve(true)
      ),
    };
    const area = { getBoundingClientRect: () => new DOMRect(0, 0, 1200, 800) } as HTMLElement;
    const ctx = { rf: rf as unknown as ReactFlowInstance, area, lastMouse: null, shift: false };
    expect(runShortcut(id, ctx)).toBe(true);
    expect(asked).toHaveLength(1);
    expect(asked[0].options).toEqual({ duration: 300 });
    // Nodes 1060 wide in a 1200 px view take 1 / (1 + padding) of it, well below the zoom of a fit
    // without padding, and centred.
    const { zoom, x } = asked[0].vp;
    const bare = getViewportForBounds(
      { x: 0, y: 0, width: 660, height: 180 },
      1200,
      800,
      0.1,
      8,
      0,
    ).zoom;
    expect(zoom).toBeLessThan(bare * 0.9);
    expect(zoom).toBeLessThanOrEqual(maxZoom);
    expect(Math.abs(zoom * 1060 - 1200 / (1 + padding))).toBeLessThanOrEqual(2);
    expect(Math.abs(x + (zoom * 1060) / 2 - 600)).toBeLessThanOrEqual(1);
  });
});

describe("next canvas", () => {
  it.each([
    { ids: ["a", "b", "c"], cur: "a", back: false, want: "b" },
    { ids: ["a", "b", "c"], cur: "c", back: false, want: "a" },
    { ids: ["a", "b", "c"], cur: "a", back: true, want: "c" },
    { ids: ["a", "b", "c"], cur: "b", back: true, want: "a" },
    { ids: ["a"], cur: "a", back: false, want: null },
    { ids: [], cur: "a", back: false, want: null },
  ])("$cur in $ids (back $back) -> $want", ({ ids, cur, back, want }) => {
    expect(nextCanvasId(ids, cur, back)).toBe(want);
  });
});

describe("shortcut lookup", () => {
  const key = (
    k: string,
    mods: Partial<Record<"ctrl" | "shift" | "alt" | "meta", boolean>> = {},
  ) => ({
    key: k,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    shiftKey: !!mods.shift,
    altKey: !!mods.alt,
  });
  const index = buildReverseIndex({});
  it.each([
    { name: "Ctrl+Z", ev: key("z", { ctrl: true }), want: "undo" },
    { name: "Cmd+Z", ev: key("z", { meta: true }), want: "undo" },
    { name: "Ctrl+Alt+Z", ev: key("z", { ctrl: true, alt: true }), want: "redo" },
    { name: "Ctrl+=", ev: key("=", { ctrl: true }), want: "zoomIn" },
    { name: "Ctrl++", ev: key("+", { ctrl: true }), want: "zoomIn" },
    { name: "Ctrl+-", ev: key("-", { ctrl: true }), want: "zoomOut" },
    { name: "Ctrl+Tab", ev: key("Tab", { ctrl: true }), want: "nextCanvas" },
    { name: "Escape", ev: key("Escape"), want: "cancelSelect" },
    { name: "F", ev: key("f"), want: "focusSelected" },
    { name: "Ctrl+Shift+G", ev: key("G", { ctrl: true, shift: true }), want: "ungroup" },
    {
      name: "Ctrl+Shift+Tab goes back",
      ev: key("Tab", { ctrl: true, shift: true }),
      want: "nextCanvas",
    },
    { name: "Ctrl+Shift+Z redoes", ev: key("Z", { ctrl: true, shift: true }), want: "redo" },
    { name: "Ctrl+Y redoes", ev: key("y", { ctrl: true }), want: "redo" },
    { name: "Cmd+Y redoes", ev: key("y", { meta: true }), want: "redo" },
    { name: "Ctrl+Alt+Y is nothing", ev: key("y", { ctrl: true, alt: true }), want: null },
    { name: "plain Z", ev: key("z"), want: null },
  ])("$name -> $want", ({ ev, want }) => {
    expect(shortcutFor(ev, index)).toBe(want);
  });

  it("a key the user gave to another command runs that command, not redo", () => {
    const taken = buildReverseIndex({ copy: "Ctrl+Y", paste: "Ctrl+Shift+Z" });
    expect(shortcutFor(key("y", { ctrl: true }), taken)).toBe("copy");
    expect(shortcutFor(key("Z", { ctrl: true, shift: true }), taken)).toBe("paste");
  });

  it("an override moves a shortcut to its new key", () => {
    const moved = buildReverseIndex({ undo: "Ctrl+U" });
    expect(shortcutFor(key("u", { ctrl: true }), moved)).toBe("undo");
    expect(shortcutFor(key("z", { ctrl: true }), moved)).toBe(null);
  });
});

describe("modal check", () => {
  it.each([
    { html: "<div></div>", want: false },
    { html: '<div class="ui-modal-overlay"><div role="dialog"></div></div>', want: true },
    { html: '<div class="ui-confirm-backdrop"><div role="alertdialog"></div></div>', want: true },
  ])("$html", ({ html, want }) => {
    const doc = document.implementation.createHTMLDocument("t");
    doc.body.innerHTML = html;
    expect(modalOpen(doc)).toBe(want);
  });
});

describe("the rotated phone's fingers", () => {
  it.each([
    { dx: 30, dy: 0, want: { x: 10, y: -10 } },
    { dx: 0, dy: 40, want: { x: 50, y: 20 } },
    { dx: -5, dy: -5, want: { x: 5, y: 25 } },
  ])("moving ($dx, $dy)", ({ dx, dy, want }) => {
    expect(turnedPan({ x: 10, y: 20 }, dx, dy)).toEqual(want);
  });
  it.each([
    { z: 1, d0: 100, d: 200, want: 2 },
    { z: 4, d0: 100, d: 300, want: 8 },
    { z: 0.2, d0: 100, d: 10, want: 0.1 },
    { z: 1, d0: 0, d: 50, want: 1 },
  ])("pinch from $z, $d0 -> $d", ({ z, d0, d, want }) => {
    expect(pinchZoom(z, d0, d)).toBeCloseTo(want, 10);
  });
});
