import { describe, expect, it } from "vitest";
import { serveHarness } from "./harnessSite";

const harness = serveHarness("cardBoxHarness");

type Handle = {
  id: string;
  type: string;
  position: string;
  x: number;
  y: number;
  width: number;
  height: number;
};
type Box = {
  id: string;
  measured: { width: number; height: number };
  handles: Handle[];
  given: { measured: { width: number; height: number }; handles: Handle[] } | null;
};

describe("the generation card's precomputed size", () => {
  it("follows a single picture's shape once it is known, as React Flow measures the card", async () => {
    const page = await harness.context.newPage();
    await page.goto(harness.url());
    const pictures = ["image-output", "picture-square", "picture-tall", "picture-capped"];
    // The shapes are read in the background: until then the card's box is its first one.
    await page.waitForFunction((ids) => {
      const boxes = window.__boxes() as Box[] | null;
      return (
        !!boxes &&
        ids.every((id) => {
          const b = boxes.find((x) => x.id === id);
          return b?.given?.measured.height !== 213 || b.measured.height === 213;
        })
      );
    }, pictures);
    await page.evaluate(
      () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))),
    );
    const byId = new Map(
      ((await page.evaluate(() => window.__boxes())) as Box[]).map((b) => [b.id, b]),
    );
    for (const id of pictures) {
      const b = byId.get(id)!;
      expect(b.given, id).not.toBeNull();
      expect(b.given!.measured, id).toEqual(b.measured);
      expect(b.given!.handles, id).toEqual(b.handles);
    }
    // A wide picture leaves the preview at its least; a square one is as high as it is wide; the
    // tallest the preview draws is 260.
    expect(byId.get("image-output")!.measured.height).toBe(213);
    expect(byId.get("picture-square")!.measured.height).toBe(237);
    expect(byId.get("picture-capped")!.measured.height).toBe(313);
  });

  it("equals React Flow's own measurement of the card and its handles for every fixed kind and for text that fits the preview; the others are left to React Flow", async () => {
    const page = await harness.context.newPage();
    await page.goto(harness.url());
    await page.waitForFunction(() => window.__boxes() !== null);
    // Two frames more: a card whose size settles late would be measured again.
    await page.evaluate(
      () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))),
    );
    const boxes = (await page.evaluate(() => window.__boxes())) as Box[];
    const byId = new Map(boxes.map((b) => [b.id, b]));

    const fixed = [
      "text",
      "image",
      "video",
      "audio",
      "image-done",
      "many-handles",
      "text-short",
      "text-six-lines",
    ];
    for (const id of fixed) {
      const b = byId.get(id)!;
      expect(b.given, id).not.toBeNull();
      expect(b.given!.measured, id).toEqual(b.measured);
      expect(b.given!.handles, id).toEqual(b.handles);
    }
    expect(byId.get("many-handles")!.handles.map((h) => h.id)).toEqual([
      "in0",
      "in1",
      "in2",
      "out0",
      "out1",
    ]);
    // What a node holds sizes these: React Flow measures them.
    for (const id of [
      "text-long",
      "text-heading",
      "image-running",
      "text-failed",
      "picture-grid",
      "picture-broken",
    ])
      expect(byId.get(id)!.given, id).toBeNull();
    expect(byId.get("text-long")!.measured.height).toBeGreaterThan(
      byId.get("text")!.measured.height,
    );
  });
});
