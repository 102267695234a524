import { describe, expect, it } from "vitest";
import { animationFrames, serveHarness } from "./harnessSite";

const harness = serveHarness("canvasViewHarness");

type Opening = { __paneFirst?: { cards: number } };

describe("opening a canvas", () => {
  it("draws the cards on view in the pane's first drawing, not in a render after the empty pane", async () => {
    const page = await harness.context.newPage();
    // The cards in the document when the pane first is: React Flow's first commit.
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (!document.querySelector(".react-flow__pane")) return;
        const cards = document.querySelectorAll(".react-flow__node").length;
        (window as Opening).__paneFirst = { cards };
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(harness.url(""));
    await page.waitForFunction(
      () => !!document.querySelector('.react-flow__node[data-id="A"] .node'),
    );
    await animationFrames(page, 2);
    const settled = await page.$$eval(".react-flow__node", (list) => list.length);
    expect(settled).toBe(4);
    expect(await page.evaluate(() => (window as Opening).__paneFirst)).toEqual({ cards: settled });
    await page.close();
  });
});
