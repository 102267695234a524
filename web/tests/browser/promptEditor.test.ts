import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { CDPSession, Page } from "playwright-core";
import { serveHarness } from "./harnessSite";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import type { ProxyFakeState } from "../fakes/routes/proxy";
import { createProxyRouter } from "../fakes/proxy/proxyRouter";
import { volcFake } from "../fakes/proxy/volc";
import type { Dialect } from "../../ai/catalogue/dialects";
import type { SkillCard } from "../../ai/catalogue/plugins/matching";
import type { PanelRef } from "../../ai/run/promptEditor";
import type { PromptEditorHandle } from "./pageObjects";

declare const window: Window & { __pe: PromptEditorHandle };

// The prompt editor in Chromium, where the caret, the input method and the clipboard are the web
// view's own: chips from the @ picker, when a slash opens the skill picker, a composition that
// writes nothing until it ends, Enter as a line break, the caret after a removed chip, a pasted
// dialect marker turned into "@n" with the hint for one that matches nothing, and a skill name
// typed by hand made a chip on leaving. Then the generation panel around it, on the fake maker's
// proxy: a reference chip opening its picture, the skill button and an installed card, a short
// press that only previews, and a long press that moves an upstream picture, with the run after
// it sending the pictures in the new order.
let maker: FakeMakerServer;
let page: Page;
let cdp: CDPSession;

beforeAll(async () => {
  maker = await startFakeMakerServer();
});
const harness = serveHarness("promptEditorHarness", {
  prepare: (dir) => writeFile(join(dir, "out.png"), Buffer.from(PNG_B.split(",")[1], "base64")),
  initScript: () => `window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};`,
});
beforeAll(async () => {
  await harness.context.grantPermissions(["clipboard-read", "clipboard-write"], {
    origin: harness.base,
  });
  page = await harness.context.newPage();
  // The hint's 6 s and the long press's 250 ms run on the page's clock, moved on by the test.
  await page.clock.install();
  await page.goto(harness.url());
  await page.waitForFunction(() => !!window.__pe?.ready);
  cdp = await page.context().newCDPSession(page);
});
afterAll(async () => {
  await maker?.close();
});

const PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
// a second picture, told apart from the first by its bytes
const PNG_B =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const REFS: PanelRef[] = [
  { kind: "image", n: 1, perType: 1, src: PNG, name: "猫" },
  { kind: "image", n: 2, perType: 2, src: PNG, name: "狗" },
];
const SKILLS: SkillCard[] = [
  { pluginId: "p-fj", name: "分镜", description: "拆镜头", keywords: ["镜头"], appliesTo: [] },
];
const DIALECT: Dialect = { image: "图{n}" };

interface Setup {
  prompt?: string;
  top?: number;
  refs?: PanelRef[];
  skills?: SkillCard[];
  dialect?: Dialect | null;
}

/** Draws the editor afresh for a node holding `prompt`, and puts the caret at its end. */
async function open(setup: Setup = {}) {
  await page.evaluate(
    (s) => {
      window.__pe.reset(s);
    },
    { refs: REFS, skills: SKILLS, dialect: DIALECT, ...setup },
  );
  const el = editor();
  await el.waitFor();
  await el.click();
  await page.keyboard.press("End");
  await page.keyboard.press("Control+End");
}

const editor = () => page.locator(".gs-prompt-ce");
const stored = () => page.evaluate(() => window.__pe.prompt());
const tokens = () =>
  editor().evaluate((el) =>
    [...el.querySelectorAll(".gs-chip")].map((c) => c.getAttribute("data-token")),
  );
/**
 * The editor's children as a short picture: text as itself, "|" for a break ("~" for the marked
 * one that only shows an empty last line), [token] for a chip.
 */
const shape = () =>
  editor().evaluate((el) =>
    [...el.childNodes]
      .map((n) =>
        n.nodeType === 3
          ? n.nodeValue
          : (n as Element).tagName === "BR"
            ? (n as Element).hasAttribute("data-tail")
              ? "~"
              : "|"
            : `[${(n as Element).getAttribute("data-token") ?? (n as Element).tagName}]`,
      )
      .join(""),
  );
/**
 * Runs `body` with the page's clock stopped: its timers fire only as the test moves the clock on,
 * so no span of time depends on how busy the machine is.
 */
async function withClockStopped(body: () => Promise<void>) {
  // a few seconds ahead, so the clock cannot have passed that moment already
  const at = (await page.evaluate(() => Date.now())) + 5000;
  try {
    await page.clock.pauseAt(at);
    await body();
  } finally {
    await page.clock.resume();
  }
}

const atPicker = () => page.locator(".gs-at-pick");
const skillPicker = () => page.locator(".gs-skill-pick");
const hint = () => page.locator(".gs-at-hint");

describe("the prompt editor in Chromium", () => {
  it("typing @ and choosing a reference makes its chip, and typing goes on after it", async () => {
    await open();
    await page.keyboard.type("把@");
    await expect.poll(() => atPicker().locator(".gs-at-item").count()).toBe(2);
    // the list opens 6 px under the caret, at its left: just past the "@"
    const caret = await editor().evaluate((el) => {
      const r = document.createRange();
      r.setStart(el.lastChild!, 2);
      r.collapse(true);
      const b = r.getBoundingClientRect();
      return { left: b.left, bottom: b.bottom };
    });
    const box = (await atPicker().boundingBox())!;
    expect(Math.abs(box.x - caret.left)).toBeLessThan(2);
    expect(Math.abs(box.y - (caret.bottom + 6))).toBeLessThan(2);
    await atPicker().getByTitle("@2 · 狗").click();
    await expect.poll(() => atPicker().count()).toBe(0);
    expect(await tokens()).toEqual(["@2"]);
    await page.keyboard.type("变大");
    await expect.poll(stored).toBe("把@2 变大");
    expect(await shape()).toBe("把[@2] 变大");
  });

  it.each([
    { typed: "a/", opens: false },
    { typed: "3/", opens: false },
    { typed: "a /", opens: true },
    { typed: "/", opens: true },
    { typed: "画/", opens: true },
  ])("typing $typed opens the skill picker: $opens", async ({ typed, opens }) => {
    await open();
    await page.keyboard.type(typed);
    await expect.poll(stored).toBe(typed);
    expect(await skillPicker().count()).toBe(opens ? 1 : 0);
    if (!opens) return;
    // the search field has the focus: Escape there closes the picker and hands it back
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.className))
      .toBe("gs-skill-search");
    await page.keyboard.press("Escape");
    await expect.poll(() => skillPicker().count()).toBe(0);
  });

  it.each([
    { where: "high on the page", top: 120, above: false },
    { where: "low on the page", top: 600, above: true },
  ])(
    "the skill picker opens beside the caret, above it when the caret is $where: $above",
    async ({ top, above }) => {
      await open({ prompt: "画", top });
      await page.keyboard.type("/");
      await expect.poll(() => skillPicker().count()).toBe(1);
      const caret = await editor().evaluate((el) => {
        const r = document.createRange();
        r.setStart(el.lastChild!, 2);
        r.collapse(true);
        const b = r.getBoundingClientRect();
        return { left: b.left, top: b.top, bottom: b.bottom };
      });
      const box = (await skillPicker().boundingBox())!;
      expect(Math.abs(box.x - Math.max(12, caret.left))).toBeLessThan(2);
      if (above) expect(Math.abs(box.y + box.height - (caret.top - 6))).toBeLessThan(2);
      else expect(Math.abs(box.y - (caret.bottom + 6))).toBeLessThan(2);
      await page.keyboard.press("Escape");
    },
  );

  it("a composition writes nothing to the node until it is committed", async () => {
    await open({ prompt: "猫" });
    await cdp.send("Input.imeSetComposition", { text: "g", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.imeSetComposition", { text: "gou", selectionStart: 3, selectionEnd: 3 });
    await expect.poll(() => editor().textContent()).toBe("猫gou");
    expect(await stored()).toBe("猫");
    await cdp.send("Input.insertText", { text: "狗" });
    await expect.poll(stored).toBe("猫狗");
    expect(await shape()).toBe("猫狗");
  });

  it("Enter puts a line break, never a block, at the caret", async () => {
    await open({ prompt: "一" });
    await page.keyboard.press("Enter");
    await page.keyboard.type("二");
    await expect.poll(stored).toBe("一\n二");
    await page.keyboard.press("Home");
    await page.keyboard.press("Enter");
    await expect.poll(stored).toBe("一\n\n二");
    expect(await shape()).toBe("一||二");
  });

  it("a trailing Enter shows the new line, and what is typed there lands on it", async () => {
    await open({ prompt: "一" });
    await page.keyboard.press("Enter");
    await expect.poll(stored).toBe("一\n");
    expect(await shape()).toBe("一|~");
    await page.keyboard.type("二");
    await expect.poll(stored).toBe("一\n二");
    expect(await shape()).toBe("一|二");
  });

  it("deleting everything leaves an empty, marked prompt", async () => {
    await open({ prompt: "前@1后\n下" });
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await expect.poll(stored).toBe("");
    expect(
      await editor().evaluate((el) => [el.classList.contains("is-empty"), el.childNodes.length]),
    ).toEqual([true, 0]);
  });

  it("a skill chosen after a slash takes the slash's place, and typing goes on after it", async () => {
    await open({ prompt: "画" });
    await page.keyboard.type(" /");
    await skillPicker().getByTitle("拆镜头").click();
    await expect.poll(() => skillPicker().count()).toBe(0);
    await page.keyboard.type("三格");
    await expect.poll(stored).toBe("画 /分镜 三格");
    expect(await shape()).toBe("画 [/分镜] 三格");
  });

  it.each([
    { how: "Backspace after it", remove: () => page.keyboard.press("Backspace") },
    {
      how: "its remove button",
      remove: () => editor().locator(".gs-chip .gs-chip-x").click(),
    },
  ])("removing a chip by $how leaves the caret where the chip was", async ({ remove }) => {
    await open({ prompt: "前@1后" });
    // caret right after the chip
    await editor().evaluate((el) => {
      const chip = el.querySelector(".gs-chip")!;
      const r = document.createRange();
      r.setStartAfter(chip);
      r.collapse(true);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(r);
    });
    await remove();
    await expect.poll(stored).toBe("前后");
    await page.keyboard.type("X");
    await expect.poll(stored).toBe("前X后");
  });
});

describe("pasting into the prompt editor in Chromium", () => {
  const paste = async (text: string) => {
    await page.evaluate((t) => navigator.clipboard.writeText(t), text);
    await page.keyboard.press("Control+V");
  };

  it.each([
    { name: "markers at the caret", prompt: "看", pasted: "图2在图1左边", stored: "看@2在@1左边" },
    { name: "markers over two lines", prompt: "", pasted: "图1\n图2", stored: "@1\n@2" },
    { name: "two lines, no marker", prompt: "", pasted: "一\n二", stored: "一\n二" },
    { name: "no marker format", prompt: "", pasted: "图1\n二", stored: "图1\n二", dialect: null },
  ])(
    "a paste of $name gives the prompt it should",
    async ({ prompt, pasted, stored: want, dialect }) => {
      await open({ prompt, ...(dialect === null ? { dialect } : {}) });
      await paste(pasted);
      await expect.poll(stored).toBe(want);
      expect(await hint().count()).toBe(0);
    },
  );

  it("keeps a marker that matches no reference and shows the hint for 6 s, a new one restarting it", async () => {
    await open();
    await withClockStopped(async () => {
      await paste("图3和图1");
      await expect.poll(stored).toBe("图3和@1");
      await expect.poll(() => hint().textContent()).toBe("引用 图3 无法对应参考素材，已保留原文");
      await page.clock.runFor(4000);
      await paste("图5");
      await expect.poll(() => hint().textContent()).toBe("引用 图5 无法对应参考素材，已保留原文");
      await page.clock.runFor(5900);
      expect(await hint().count()).toBe(1);
      await page.clock.runFor(200);
      await expect.poll(() => hint().count()).toBe(0);
    });
    expect(await stored()).toBe("图3和@1图5");
  });

  it("the next input clears the hint", async () => {
    await open();
    await paste("图9");
    await expect.poll(() => hint().count()).toBe(1);
    await page.keyboard.type("x");
    await expect.poll(() => hint().count()).toBe(0);
    expect(await stored()).toBe("图9x");
  });
});

describe("leaving the prompt editor in Chromium", () => {
  it("makes a skill name typed by hand a chip", async () => {
    await open({ prompt: "画" });
    await page.keyboard.type("/");
    await expect.poll(() => skillPicker().count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => skillPicker().count()).toBe(0);
    await page.keyboard.type("分镜 三格");
    await expect.poll(stored).toBe("画/分镜 三格");
    expect(await tokens()).toEqual([]);
    await page.locator("#elsewhere").click();
    await expect.poll(tokens).toEqual(["/分镜"]);
    expect(await shape()).toBe("画[/分镜] 三格");
    expect(await stored()).toBe("画/分镜 三格");
  });
});

describe("the generation panel around the editor in Chromium", () => {
  const slots = () => page.locator('.gs-ref-slot[data-ref-up="1"]');
  const ghost = () => page.locator(".gs-ref-ghost");
  const upstreamOrder = () =>
    page.evaluate(() => {
      const { store } = window.__pe;
      return store
        .getState()
        .getActiveCanvas()!
        .edges.filter((e: { target: string }) => e.target === "n1")
        .map((e: { source: string }) => e.source);
    });
  const previews = () => page.evaluate(() => window.__pe.previews);
  const nodeState = () =>
    page.evaluate(() => {
      const { store } = window.__pe;
      const n = store
        .getState()
        .getActiveCanvas()!
        .nodes.find((x: { id: string }) => x.id === "n1")!;
      return { status: n.status, error: n.error ?? null };
    });

  async function openPanel(skills: string[] = []) {
    const volc = volcFake();
    volc.script("POST", "/images/generations", [
      { body: { data: [{ url: `${harness.base}/out.png` }] } },
    ]);
    (maker.state.proxy as unknown as ProxyFakeState).router = createProxyRouter({
      volc: volc.handle,
    });
    await page.evaluate((arg) => window.__pe.resetPanel(arg), {
      model: "doubao-seedream-4",
      key: "sk-volc-browser-01",
      first: PNG,
      second: PNG_B,
      skills,
    });
    await expect.poll(() => slots().count()).toBe(2);
    return volc;
  }

  it("a click on a reference chip opens that reference, named by its node's title", async () => {
    await openPanel();
    await editor().locator('.gs-chip[data-token="@2"] .gs-chip-name').click();
    await expect.poll(previews).toEqual([{ path: PNG_B, title: "乙", type: "image" }]);
    expect(await stored()).toBe("把@1放在@2旁边");
  });

  it("the skill button puts an installed card's chip at the end, and typing goes on after it", async () => {
    await openPanel(["分镜"]);
    await page.locator(".gs-skill-btn").click();
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.className))
      .toBe("gs-skill-search");
    await skillPicker().getByTitle("分镜").click();
    await expect.poll(() => skillPicker().count()).toBe(0);
    await page.keyboard.type("三格");
    await expect.poll(stored).toBe("把@1放在@2旁边/分镜 三格");
    expect(await shape()).toBe("把[@1]放在[@2]旁边[/分镜] 三格");
  });

  it("leaving the panel's editor makes an installed card's name typed by hand a chip", async () => {
    await openPanel(["分镜"]);
    await editor().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" /");
    await expect.poll(() => skillPicker().count()).toBe(1);
    await page.keyboard.press("Escape");
    await page.keyboard.type("分镜");
    await expect.poll(stored).toBe("把@1放在@2旁边 /分镜");
    await page.locator("#elsewhere").click();
    await expect.poll(tokens).toEqual(["@1", "@2", "/分镜"]);
    expect(await stored()).toBe("把@1放在@2旁边 /分镜");
  });

  it("a press shorter than 250 ms opens the picture and moves nothing", async () => {
    await openPanel();
    await slots().nth(1).hover();
    // with the page's clock stopped the press cannot outlast 250 ms, however slow the machine
    await withClockStopped(async () => {
      await page.mouse.down();
      await page.mouse.up();
      await expect.poll(previews).toEqual([{ path: PNG_B, title: "上游参考图", type: "image" }]);
      await page.clock.runFor(400);
      expect(await ghost().count()).toBe(0);
      expect(await upstreamOrder()).toEqual(["甲", "乙"]);
    });
  });

  it("a long press moves the second upstream picture first, and the next run sends it first", async () => {
    const volc = await openPanel();
    // hovering waits until the slot stands still and puts the pointer on its middle
    await slots().nth(1).hover();
    const second = (await slots().nth(1).boundingBox())!;
    await withClockStopped(async () => {
      await page.mouse.down();
      await page.clock.runFor(240);
      expect(await ghost().count()).toBe(0);
      // the drag starts once the press has lasted 250 ms: its ghost follows the pointer
      await page.clock.runFor(20);
      await expect.poll(() => ghost().count()).toBe(1);
    });
    await page.mouse.move(second.x + second.width / 2 - (second.width + 4), second.y + 10, {
      steps: 4,
    });
    await page.mouse.up();
    await expect.poll(upstreamOrder).toEqual(["乙", "甲"]);
    expect(await ghost().count()).toBe(0);
    // the click that ends the drag opens no preview
    expect(await previews()).toEqual([]);
    expect(await slots().evaluateAll((els) => els.map((e) => e.getAttribute("title")))).toEqual([
      "参考图来自上游连线（乙，点击放大，长按拖动排序）",
      "参考图来自上游连线（甲，点击放大，长按拖动排序）",
    ]);

    await page.locator(".gs-send").click();
    await expect.poll(nodeState).toEqual({ status: "succeeded", error: null });
    const calls = volc.callsTo(/^\/images\/generations$/);
    expect(calls).toHaveLength(1);
    expect(calls[0].authorization).toBe("Bearer sk-volc-browser-01");
    expect(calls[0].json.image).toEqual([PNG_B, PNG]);
  });
});
