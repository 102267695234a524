// Steps the studio's browser journeys take the same way: the wizard's and the page heads'
// buttons, a new project opened in the studio, and a character's main picture started from its
// slot dialog. The harness global is the file's own ("__workbench" or "__studioGen").
import { join } from "node:path";
import type { Page } from "playwright-core";
import type { StudioGenHandle, WorkbenchHandle } from "./pageObjects";

export type StudioGlobal = "__workbench" | "__studioGen";

declare const window: Window & { __workbench: WorkbenchHandle; __studioGen: StudioGenHandle };

/** A button of the creative wizard's footer. */
export const footButton = (page: Page, name: string) =>
  page.locator(".wiz-foot").getByRole("button", { name });

/** A button of a studio page's head, by its whole label. */
export const headButton = (page: Page, name: string) =>
  page.locator(".studio-btn", { hasText: new RegExp(`^${name}$`) });

/** The active project's studio record, read from the page's store. */
export const activeStudio = (page: Page, global: StudioGlobal) =>
  page.evaluate((g) => window[g].store.getState().getActiveProject()!.studio, global);

/**
 * A journey's own steps on its file's page, read when called (the page is opened in `beforeAll`):
 * numbered screenshots into the folder, the studio record and the wizard's and heads' buttons.
 */
export function journeySteps(page: () => Page, global: StudioGlobal, shotsDir: () => string) {
  let shotNo = 0;
  return {
    shoot: async (name: string) => {
      shotNo += 1;
      const file = `${String(shotNo).padStart(2, "0")}-${name}.png`;
      await page().screenshot({ path: join(shotsDir(), file) });
    },
    studio: () => activeStudio(page(), global),
    footButton: (name: string) => footButton(page(), name),
    headButton: (name: string) => headButton(page(), name),
  };
}

/** Creates a project and opens the studio on it, at the creative step. */
export async function openNewStudio(
  page: Page,
  global: StudioGlobal,
  name = "雨夜来客",
  folder = "/home/user/Document/Kelbo",
) {
  await page.evaluate(
    async ({ g, name, folder }) => {
      const s = window[g].store.getState();
      await s.createProject(name, folder);
      s.setStudioView(true);
    },
    { g: global, name, folder },
  );
  await page.waitForSelector(".studio-step.active[data-tab='creative']");
}

/** From an open character editor: the main slot's dialog, its prompt rendered, then started. */
export async function startMainPicture(page: Page) {
  await page.locator('[data-slot="main"]').getByRole("button", { name: "生成" }).click();
  const start = page.getByRole("button", { name: "开始生成" });
  await start.waitFor();
  await page.getByText(/已按「档案 \+ 选中技能 \+ 项目画风」渲染成最终提示词/).waitFor();
  await start.click();
}
