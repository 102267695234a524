// Every disabled button on the studio's pages says why (its tooltip) and looks disabled (dimmed,
// no hand): each page is drawn in Chromium with a story in it, the creative wizard on its first
// page, and then as a version opened only to look at, where no button that runs a paid step is
// live.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startStudioRig, type StudioRig } from "./studioRig";
import { openNewStudio } from "./studioSteps";
import type { WorkbenchHandle } from "./pageObjects";

declare const window: Window & { __workbench: WorkbenchHandle };

let rig: StudioRig;
let page: Page;
beforeAll(async () => {
  rig = await startStudioRig({ token: "studio-reasons-token" });
  page = await rig.open();
  await openNewStudio(page, "__workbench", "雨夜来信");
});
afterAll(() => rig?.stop());

const TABS = ["creative", "outline", "script", "assets", "storyboard", "film"];

interface Silent {
  tab: string;
  text: string;
  className: string;
  why: string;
}

/** The disabled buttons of what is drawn now that give no reason or look live. */
async function silentButtons(tab: string): Promise<Silent[]> {
  return page.evaluate((tab) => {
    const out: Silent[] = [];
    const disabled = [
      ...document.querySelectorAll<HTMLElement>(
        ".studio-page button:disabled, .ui-modal-panel button:disabled, .studio-page [aria-disabled='true']",
      ),
    ];
    for (const b of disabled) {
      if (b.closest("[hidden]") || b.getClientRects().length === 0) continue;
      const style = getComputedStyle(b);
      const text = (b.textContent ?? "").trim() || b.getAttribute("aria-label") || "";
      const base = { tab, text, className: b.className };
      // its own tooltip, or that of the part that locks it (a fieldset of a view-only page)
      const reason = b.closest("[title]")?.getAttribute("title") ?? "";
      if (!reason.trim()) out.push({ ...base, why: "no reason" });
      if (style.cursor === "pointer") out.push({ ...base, why: "hand cursor" });
      if (Number(style.opacity) > 0.6) out.push({ ...base, why: `opacity ${style.opacity}` });
    }
    return out;
  }, tab);
}

async function show(tab: string) {
  await page.click(`.studio-step[data-tab='${tab}']`);
  await page.waitForSelector(`.studio-step.active[data-tab='${tab}']`);
  await page.evaluate(() => {
    const ep = document.querySelector<HTMLElement>(".studio-ep-list .studio-ep-title");
    if (ep && !ep.closest(".studio-ep")?.classList.contains("on")) ep.click();
  });
  await page.waitForSelector(".studio-body");
}

describe("the studio's disabled buttons", () => {
  it("on the creative wizard's first page each says why and looks disabled", async () => {
    await show("creative");
    await page.waitForSelector(".wiz-foot");
    expect(await silentButtons("creative")).toEqual([]);
  });

  it("on every page of a story each says why and looks disabled", async () => {
    await page.evaluate(() => {
      const h = window.__workbench;
      const lin = { ...h.studioMakers.newCharacter("林夏"), id: "lin", role: "女主角" };
      h.store.getState().updateStudio(() => ({
        outline: { text: "主线：旧案", logline: "旧案", synopsis: "她回来了", characters: [] },
        episodes: [
          {
            id: "e1",
            index: 1,
            title: "归来",
            synopsis: "她回来了",
            script: "【场景 1】旧城街口 夜\n雨很大，林夏撑伞走过。\n林夏：我回来了。",
            status: "done",
          },
        ],
        assets: { characters: [lin], scenes: [], props: [], voices: [] } as never,
        shots: [
          h.shotRepair.newShot({ episodeId: "e1", index: 1, description: "林夏撑伞走过" }),
          h.shotRepair.newShot({ episodeId: "e1", index: 2, description: "林夏：我回来了。" }),
        ],
        stepDone: { creative: true, outline: true, script: true, assets: true, storyboard: true },
      }));
      h.studioStore.getState().setCurrentEpisode("e1");
    });
    const silent: Silent[] = [];
    for (const tab of TABS) {
      await show(tab);
      silent.push(...(await silentButtons(tab)));
    }
    // the profile batch with nobody ticked and no name typed
    await show("outline");
    await page.getByRole("button", { name: "补全角色资料（一般不需要点）" }).click();
    await page.locator(".story-batch-row input[type=checkbox]").first().uncheck();
    await page.getByRole("button", { name: "生成 0 个角色资料" }).waitFor();
    silent.push(...(await silentButtons("outline")));
    const batch = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLButtonElement>(".ui-modal-panel button:disabled")].map(
        (b) => `${(b.textContent ?? "").trim()}: ${b.title}`,
      ),
    );
    expect(batch).toEqual([
      "添加: 先在左边输入角色名",
      "生成 0 个角色资料: 先勾选要补全资料的角色，或在下方添加一个",
    ]);
    // a line in the dialog says it as well
    expect(await page.locator(".ui-modal-panel [role=note]").allTextContents()).toContain(
      "先勾选要补全资料的角色，或在下方添加一个",
    );
    await page.locator(".ui-modal-panel").getByRole("button", { name: "取消" }).click();
    expect(silent).toEqual([]);
  });

  it("in a version opened only to look at, no run button is live and each says why", async () => {
    await page.evaluate(() => {
      const s = window.__workbench.store;
      s.setState({ viewOnlyProjects: { [s.getState().activeProjectId!]: "real" } });
    });
    const live: string[] = [];
    const silent: Silent[] = [];
    for (const tab of TABS) {
      await show(tab);
      silent.push(...(await silentButtons(tab)));
      live.push(
        ...(await page.evaluate((tab) => {
          const RUN = /生成|出图|视频|拆分|补全|提取|重新|开始|配音|重出/;
          return (
            [...document.querySelectorAll<HTMLButtonElement>(".studio-page button")]
              .filter((b) => !b.matches(":disabled") && b.getClientRects().length > 0)
              .map((b) => (b.textContent ?? "").trim())
              // going on to the next step's page spends nothing
              .filter((t) => RUN.test(t) && !t.startsWith("下一步"))
              .map((t) => `${tab}: ${t}`)
          );
        }, tab)),
      );
    }
    expect(live).toEqual([]);
    expect(silent).toEqual([]);
  });
});
