import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startStudioRig, type StudioRig } from "./studioRig";
import { journeySteps, openNewStudio } from "./studioSteps";
import type { WorkbenchHandle } from "./pageObjects";

// The story steps in Chromium, as a user goes through them on one page: a Word file read through
// the upload button and the shell's file dialog, the wizard's five steps, the outline, the plan,
// the script and the extraction into the library, every reply from the fake maker's defaults.
// Each page is photographed into a temporary folder (its path is printed) for a look by eye.
let rig: StudioRig;
let page: Page;
let shots: string;

declare const window: Window & { __workbench: WorkbenchHandle };

const { shoot, studio, footButton, headButton } = journeySteps(
  () => page,
  "__workbench",
  () => shots,
);
const box = () => page.getByLabel("输入想法、粘贴整份剧本，或点 + 上传文件…");
const toastIs = (text: string) => page.waitForSelector(`.central-toast:text-is('${text}')`);

beforeAll(async () => {
  shots = await mkdtemp(join(tmpdir(), "kelbo-story-shots-"));
  console.info(`story screenshots in ${shots}`);
  rig = await startStudioRig({ token: "story-token" });
  page = await rig.open();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForSelector(".account-btn:text('我的账号')");
  await page.evaluate(() =>
    window.__workbench.providerKeys.writeProviderRecord("deepseek", {
      apiKey: "sk-story-browser-0001",
    }),
  );
});
afterAll(async () => {
  await page?.close();
  await rig?.stop();
});

describe("the story steps on the desktop", () => {
  it("a Word file comes in through + and the shell's dialog; an edit after reading makes it an idea again", async () => {
    await openNewStudio(page, "__workbench");
    const paragraphs = ["第一幕 雨夜", "陌生人敲响了旅馆的门。", "他说自己来找一个旧人。"];
    await page.evaluate(async (paragraphs) => {
      const h = window.__workbench;
      await h.putDoc("/home/user/剧本/雨夜.docx", "docx", paragraphs);
      h.shell!.answerDialogs("/home/user/剧本/雨夜.docx");
    }, paragraphs);
    await page.click(".wiz-upload");
    const read = paragraphs.join("\n\n");
    await page.waitForFunction((text) => {
      const box = document.querySelector<HTMLTextAreaElement>(".wiz-idea-box textarea");
      return box?.value === text;
    }, read);
    const shown = await page.evaluate(() => window.__workbench.shell!.dialogsShown);
    expect(shown).toHaveLength(1);
    expect(shown[0].command).toBe("open");
    expect(shown[0].args).toMatchObject({
      multiple: false,
      filters: [{ name: "剧本文件", extensions: expect.arrayContaining(["docx", "pdf", "txt"]) }],
    });
    // The button sits inside the box, not on its edge.
    const [area, plus] = await Promise.all([
      page.locator(".wiz-idea-box textarea").boundingBox(),
      page.locator(".wiz-upload").boundingBox(),
    ]);
    expect(plus!.y + plus!.height).toBeLessThanOrEqual(area!.y + area!.height);
    expect(plus!.y).toBeGreaterThanOrEqual(area!.y);
    await shoot("idea-file");

    // As read, it is a full text: the hint, and no proposals asked for.
    await footButton("下一步").click();
    await page.waitForSelector(".wiz-hint:has-text('已是整份剧本文本')");
    expect((await studio()).pendingSource).toEqual({ type: "file", text: read });
    expect(rig.calls("idea")).toEqual([]);

    // Back on the first step, an edit turns the file into the user's own idea.
    await footButton("上一步").click();
    await box().fill(`${read}\n旅馆老板认出了他。`);
    // Two episodes (one more than a new project's), so the plan below has two.
    await page.locator(".wiz-settings .wiz-chip", { hasText: /^\+$/ }).click();
    expect(await page.inputValue(".wiz-settings .wiz-num")).toBe("2");
    await shoot("idea");
    await footButton("下一步").click();
    await page.waitForSelector(".wiz-proposal");
    expect((await studio()).pendingSource).toEqual({
      type: "idea",
      text: `${read}\n旅馆老板认出了他。`,
    });
    expect(rig.calls("idea")).toHaveLength(1);
  });

  it("a proposal, then steps 3 to 5 and 开始创作 → hand over to the outline", async () => {
    expect(await page.locator(".wiz-proposal").count()).toBe(3);
    await shoot("proposals");
    const title = await page.locator(".wiz-proposal h4").first().textContent();
    await page
      .locator(".wiz-proposal")
      .first()
      .getByRole("button", { name: "选定这个方向" })
      .click();
    await page.waitForSelector("text=故事设定（决定角色人种与地域，可修改）");
    expect((await studio()).proposal!.title).toBe(title);
    await page.getByPlaceholder("如：中国香港").fill("江南小镇");
    await page.locator(".wiz-card", { hasText: "解说短视频" }).click();
    await shoot("step3-type");
    await footButton("下一步").click();
    await page.waitForSelector(".wiz-warn");
    await page.locator(".wiz-card", { hasText: "参考图模式" }).click();
    await shoot("step4-mode");
    await footButton("下一步").click();
    await page.waitForSelector(".wiz-style");
    // The fake maker serves no preset pictures: each card falls back to its name.
    await page.waitForFunction(
      () =>
        document.querySelectorAll(".wiz-style").length > 0 &&
        !document.querySelector(".wiz-cover img"),
    );
    const [cover, name] = await Promise.all([
      page.locator(".wiz-style .wiz-cover").first().textContent(),
      page.locator(".wiz-style .wiz-name").first().textContent(),
    ]);
    expect(cover).toBe(name!.replace(/^★/, ""));
    await shoot("step5-style");
    const config = (await studio()).projectConfig;
    expect([config.creative_type, config.gen_mode, config.episodeCount]).toEqual([
      "narr",
      "ref",
      2,
    ]);
    expect((await studio()).setting!.region).toBe("江南小镇");

    await footButton("开始创作 →").click();
    await page.waitForSelector(".studio-step.active[data-tab='outline']");
    await headButton("确认大纲 → 去分集").waitFor();
    await page.waitForFunction(
      () => window.__workbench.store.getState().getActiveProject()!.studio.outline.text !== "",
    );
    expect(rig.calls("outline")).toHaveLength(1);
    await shoot("outline");
    const cast = (await studio()).assets.characters.map((c: { name: string }) => c.name);
    expect(cast).toHaveLength(2);
  });

  it("确认大纲 → 去分集 plans the episodes; 下一步 → 写剧本 writes the first one", async () => {
    await headButton("确认大纲 → 去分集").click();
    await page.waitForSelector(".story-planner .story-episode");
    expect(await page.locator(".story-episode").count()).toBe(2);
    expect(rig.calls("episodes")).toHaveLength(1);
    await shoot("plan");

    await headButton("下一步 → 写剧本").click();
    await page.waitForSelector(".studio-step.active[data-tab='script']");
    // Written from the plan, the script is applied at once: no preview to accept.
    await page.waitForFunction(
      () =>
        !!document.querySelector<HTMLTextAreaElement>(".story-script-text")?.value.includes("场景"),
    );
    expect(rig.calls("script")).toHaveLength(1);
    expect(await page.locator(".story-preview").count()).toBe(0);
    await shoot("script");
  });

  it("a rewrite is previewed and applied, then finalized; 下一步 → 资产: confirm, then the profiles", async () => {
    await headButton("重新生成剧本").click();
    await page.locator(".studio-pick-actions button").last().click();
    await page.waitForSelector(".story-preview-scene");
    expect(await page.locator(".story-preview-scene").count()).toBe(2);
    expect(rig.calls("script")).toHaveLength(2);
    await shoot("script-preview");
    await page.getByRole("button", { name: "应用剧本" }).click();
    await toastIs("剧本已应用");
    await page.getByRole("button", { name: "确认定稿" }).click();
    await toastIs("本集剧本已定稿，可推进资产");
    await page.waitForSelector(".wiz-foot:has-text('本集已定稿')");
    await shoot("script-final");
    const episode = (await studio()).episodes[0];
    expect([episode.status, episode.script !== ""]).toEqual(["done", true]);

    await headButton("下一步 → 资产").click();
    await page.waitForSelector(".story-confirm");
    expect(rig.calls("extract_scenes")).toHaveLength(1);
    // Each name stays on one line, whatever the length of its description.
    const lines = await page.locator(".story-confirm-row").evaluateAll((rows) =>
      rows.map((row) => {
        // The name follows the tick box.
        const range = document.createRange();
        range.selectNodeContents(row.querySelector("input")!.nextSibling!);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      }),
    );
    expect(lines).toEqual([1, 1, 1, 1, 1]);
    await shoot("confirm");
    const before = (await studio()).assets;
    await page.getByRole("button", { name: /^确认入库（\d+）$/ }).click();
    await page.waitForSelector(".studio-step.active[data-tab='assets']");
    await page.waitForFunction(
      () => !!document.querySelector(".central-toast")?.textContent?.startsWith("角色档案已补全"),
    );
    expect(rig.calls("characters")).toHaveLength(1);
    const after = await studio();
    expect([
      after.assets.characters.length - before.characters.length,
      after.assets.scenes.length - before.scenes.length,
      after.assets.props.length - before.props.length,
    ]).toEqual([1, 1, 1]);
    await shoot("profiles");
  });
});
