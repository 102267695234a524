import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startStudioRig, type StudioRig } from "./studioRig";
import { openNewStudio } from "./studioSteps";
import type { WorkbenchHandle } from "./pageObjects";

// The studio's steps and the director's desk on a laptop's screen: with the side panels and
// the task panel open or closed, no control lies under another or off the screen, and no text
// of a button or a step name breaks inside itself, nor a word of a key's description.
let rig: StudioRig;
const shots = mkdtempSync(join(tmpdir(), "kelbo-laptop-layout-"));

beforeAll(async () => {
  rig = await startStudioRig({ token: "laptop-layout-token" });
});
afterAll(() => rig?.stop());

declare const window: Window & { __workbench: WorkbenchHandle };

/**
 * What is wrong with the controls under `root` as laid out now: each a line naming the control.
 * A control hidden by its own scrolling row (outside the row's box) is reachable and is not
 * counted; one whose centre shows another element, or that leaves the window, is.
 */
const layoutFaults = (page: Page, root: string) =>
  page.evaluate((rootSelector) => {
    const faults: string[] = [];
    const name = (el: Element) =>
      (el.getAttribute("aria-label") || el.textContent || el.tagName).trim().slice(0, 24);
    const scroller = (el: Element) => {
      for (let p = el.parentElement; p; p = p.parentElement) {
        const s = getComputedStyle(p);
        if (/(auto|scroll|hidden)/.test(s.overflowX + s.overflowY)) return p;
      }
      return null;
    };
    const roots = [...document.querySelectorAll(rootSelector)];
    const controls = roots.flatMap((r) => [
      ...r.querySelectorAll("button, input, select, [role='tab'], [role='menuitem']"),
    ]);
    for (const el of controls) {
      // the axis buttons of the view gizmo stand in 3D: the far end of an axis is behind its near end
      if (el.classList.contains("viewport-gizmo-button")) continue;
      const r = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      if (r.width === 0 || r.height === 0 || style.visibility === "hidden") continue;
      const box = scroller(el)?.getBoundingClientRect();
      const clipped =
        box &&
        (r.left < box.left - 1 ||
          r.right > box.right + 1 ||
          r.top < box.top - 1 ||
          r.bottom > box.bottom + 1);
      if (clipped) continue;
      if (r.right > innerWidth + 1 || r.bottom > innerHeight + 1 || r.left < -1 || r.top < -1) {
        faults.push(`off the screen: ${name(el)}`);
        continue;
      }
      const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (
        at &&
        !el.contains(at) &&
        !at.contains(el) &&
        !(el as HTMLInputElement).labels?.[0]?.contains(at)
      )
        faults.push(`covered: ${name(el)} under ${at.className || at.tagName}`);
    }
    // the names of buttons, tabs and keys never break inside themselves
    const named = roots.flatMap((r) => [...r.querySelectorAll("button, [role='tab'], dt, kbd")]);
    for (const el of named) {
      if (el.getBoundingClientRect().width === 0) continue;
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (!n.textContent?.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(n);
        const lines = new Set([...range.getClientRects()].map((q) => Math.round(q.top)));
        if (lines.size > 1) faults.push(`wraps: ${n.textContent.trim()}`);
      }
    }
    // a description beside a key folds between its words only, never inside one
    for (const el of roots.flatMap((r) => [...r.querySelectorAll("dd")])) {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const text = n.textContent ?? "";
        for (const word of text.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(n, word.index);
          range.setEnd(n, word.index + word[0].length);
          const lines = new Set([...range.getClientRects()].map((q) => Math.round(q.top)));
          if (lines.size > 1) faults.push(`word broken: ${word[0]}`);
        }
      }
    }
    return faults;
  }, root);

const STEPS = ["creative", "outline", "script", "assets", "storyboard", "film"];

for (const size of [
  { width: 1366, height: 768 },
  { width: 1280, height: 720 },
]) {
  describe(`at ${size.width} × ${size.height}`, () => {
    let page: Page;
    beforeAll(async () => {
      page = await rig.open();
      await page.setViewportSize(size);
      await openNewStudio(page, "__workbench", "笔记本布局");
      // a story under way, so that every step's head shows its buttons
      await page.evaluate(() =>
        window.__workbench.store.getState().updateStudio(() => ({
          outline: {
            text: "雨夜，陌生人来到小镇。",
            logline: "陌生人",
            synopsis: "雨夜来客",
            characters: [],
          },
          episodes: [1, 2].map((index) => ({
            id: `ep${index}`,
            index,
            title: `第 ${index} 集`,
            synopsis: "雨夜来客",
            script: "林夏：我回来了。\n周野：十年了。",
            status: "done",
          })),
        })),
      );
    });
    afterAll(() => page?.close());

    it.each([
      ["the task panel open", false],
      ["the task panel folded", true],
    ])("walks the studio's steps with %s", async (_, folded) => {
      await page.evaluate(
        (f) => window.__workbench.studioStore.getState().setAssistantCollapsed(f),
        folded,
      );
      const found: string[] = [];
      for (const step of STEPS) {
        await page.click(`.studio-step[data-tab='${step}']`);
        await page.waitForSelector(`.studio-step.active[data-tab='${step}']`);
        await page.screenshot({
          path: join(shots, `studio-${size.width}-${step}-${folded ? "folded" : "open"}.png`),
        });
        for (const f of await layoutFaults(page, ".studio-stepper")) found.push(`${step}: ${f}`);
      }
      expect(found).toEqual([]);
    });

    it("shows a toast clear of the character editor's footer", async () => {
      await page.click(".studio-step[data-tab='assets']");
      await page.click(".lib-card-new");
      const footer = page.locator(".ui-modal-footer");
      await footer.waitFor();
      await page.evaluate(() => window.__workbench.store.getState().showToast("角色档案已保存"));
      const toast = await page.locator(".central-toast").boundingBox();
      const foot = await footer.boundingBox();
      await page.screenshot({ path: join(shots, `studio-${size.width}-editor-toast.png`) });
      expect(toast!.y, JSON.stringify({ toast, foot })).toBeGreaterThanOrEqual(
        foot!.y + foot!.height,
      );
      await page.click(".ui-modal-close");
      await footer.waitFor({ state: "detached" });
      // the toast goes before the next check, which it would stand over
      await page.evaluate(() => window.__workbench.store.setState({ toast: null }));
    });

    it("lays the director's desk out whole, side panels and workbench open or closed", async () => {
      await page.evaluate(() => window.__workbench.store.getState().setStudioView(false));
      await page.click('.side-nav [data-label="导演台"]');
      await page.waitForSelector(".canvas-zone .director-desk .viewport-toolbar");
      const toolbarButton = (label: string) =>
        page.locator(".viewport-toolbar-button", { hasText: new RegExp(`^${label}$`) });
      const pressed = async (label: string) =>
        (await toolbarButton(label).getAttribute("aria-pressed")) === "true";
      const found: string[] = [];
      for (const panels of [true, false])
        for (const workbench of [true, false]) {
          if ((await pressed("全屏")) === panels) await toolbarButton("全屏").click();
          if ((await page.locator(".director-desk .motion-studio").count()) > 0 !== workbench)
            await toolbarButton("运镜工作台").click();
          await page.waitForSelector(".director-desk .motion-studio", {
            state: workbench ? "visible" : "detached",
          });
          const what = `${panels ? "panels" : "stage alone"}, ${workbench ? "workbench" : "no workbench"}`;
          await page.screenshot({
            path: join(shots, `director-${size.width}-${what.replace(/\W+/g, "-")}.png`),
          });
          for (const f of await layoutFaults(page, ".director-desk")) found.push(`${what}: ${f}`);
          // the toolbar takes at most two rows over the stage
          const rows = await page.$$eval(
            ".viewport-toolbar .viewport-toolbar-button",
            (list) => new Set(list.map((b) => Math.round(b.getBoundingClientRect().top))).size,
          );
          if (rows > 2) found.push(`${what}: the toolbar in ${rows} rows`);
        }
      await page.click(".director-back-btn");
      await page.evaluate(() => window.__workbench.store.getState().setStudioView(true));
      expect(found).toEqual([]);
    });
  });
}
