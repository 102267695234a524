import { describe, expect, it } from "vitest";
import { serveHarness } from "./harnessSite";

const harness = serveHarness("buttonsHarness");

interface Look {
  variant: string;
  state: string;
  opacity: number;
  cursor: string;
}

describe("a disabled button", () => {
  it("of every variant is dimmed and shows no hand, where its live twin does not", async () => {
    const page = await harness.context.newPage();
    await page.goto(harness.url());
    await page.waitForSelector("body[data-ready='1']");
    const looks = await page.$$eval("button", (list) =>
      list.map((b) => {
        const style = getComputedStyle(b);
        return {
          variant: (b as HTMLElement).dataset.variant ?? "",
          state: (b as HTMLElement).dataset.state ?? "",
          opacity: Number(style.opacity),
          cursor: style.cursor,
        };
      }),
    );
    expect(looks).toHaveLength(10);
    for (const look of looks as Look[]) {
      const what = `${look.variant} ${look.state}`;
      if (look.state === "disabled") {
        expect(look.opacity, what).toBeLessThanOrEqual(0.6);
        expect(look.cursor, what).not.toBe("pointer");
      } else expect(look.opacity, what).toBe(1);
    }
    await page.close();
  });
});
