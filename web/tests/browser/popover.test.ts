import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";

const harness = serveHarness("popoverHarness", { viewport: { width: 800, height: 600 } });

async function open(): Promise<Page> {
  const page = await harness.context.newPage();
  await page.goto(harness.url());
  await page.waitForSelector("button[aria-expanded]");
  return page;
}

const focused = (page: Page) =>
  page.evaluate(
    () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent,
  );
const panel = (page: Page, name: string) => page.getByRole("group", { name: `${name} panel` });

describe("a popover in the browser", () => {
  it("takes the focus in, and Escape closes it with the focus back on its button", async () => {
    const page = await open();
    await page.getByRole("button", { name: "top" }).click();
    await expect.poll(() => focused(page)).toBe("top first");
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("top second");
    await page.keyboard.press("Escape");
    await expect.poll(() => panel(page, "top").count()).toBe(0);
    expect(await focused(page)).toBe("top");
    expect(await page.getByRole("button", { name: "top" }).getAttribute("aria-expanded")).toBe(
      "false",
    );
    await page.close();
  });

  it("closes on a click outside and leaves the focus where that click put it", async () => {
    const page = await open();
    await page.getByRole("button", { name: "top" }).click();
    await expect.poll(() => focused(page)).toBe("top first");
    await page.getByRole("textbox", { name: "elsewhere" }).click();
    await expect.poll(() => panel(page, "top").count()).toBe(0);
    expect(await focused(page)).toBe("elsewhere");
    await page.close();
  });

  it("stands below its button, or above it at the window's foot, inside the window", async () => {
    const page = await open();
    for (const name of ["top", "foot"]) {
      const button = page.getByRole("button", { name });
      await button.click();
      await expect.poll(() => panel(page, name).count()).toBe(1);
      const b = (await button.boundingBox())!;
      const p = (await panel(page, name).boundingBox())!;
      if (name === "top") expect(p.y).toBeGreaterThanOrEqual(b.y + b.height);
      else expect(p.y + p.height).toBeLessThanOrEqual(b.y);
      expect(p.x).toBeGreaterThanOrEqual(0);
      expect(p.x + p.width).toBeLessThanOrEqual(800);
      await page.keyboard.press("Escape");
    }
    await page.close();
  });
});
