import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startStudioRig, type StudioRig } from "./studioRig";
import type { StudioGenHandle } from "./pageObjects";

// The studio's chains in Chromium: a studio call's result mirrored onto the real canvas and a
// generation chain laid out below it, on screen where the layout put them, and both found again
// after the autosave and a reload of the page.
let rig: StudioRig;
const studioFake = () => rig.studio();

beforeAll(async () => {
  rig = await startStudioRig({ token: "studio-chain-token", harness: "studioGenHarness" });
});
afterAll(() => rig?.stop());

declare const window: Window & { __studioGen: StudioGenHandle };

async function ready(page: Page) {
  await page.waitForFunction(
    () => !!window.__studioGen?.ready && window.__studioGen.store.getState().storageReady,
  );
}

/** The flow position a node is drawn at, from its wrapper's translate. */
async function drawnAt(page: Page, id: string) {
  const node = page.locator(`.react-flow__node[data-id="${id}"]`);
  await node.waitFor();
  const transform = await node.evaluate((el) => (el as HTMLElement).style.transform);
  const m = /translate\((-?[\d.]+)px,\s*(-?[\d.]+)px\)/.exec(transform);
  return m ? { x: Number(m[1]), y: Number(m[2]) } : null;
}

async function screenBoxes(page: Page, ids: string[]) {
  const boxes = [];
  for (const id of ids)
    boxes.push((await page.locator(`.react-flow__node[data-id="${id}"]`).boundingBox())!);
  return boxes;
}

describe("a studio chain on the canvas", () => {
  it("is laid out where the layout says, and survives the autosave and a reload", async () => {
    const page = await rig.open();
    studioFake().scripts.outline = [{ text: "第一幕：陌生人在雨夜敲门。\n第二幕：旧案重提。" }];

    const made = await page.evaluate(async () => {
      const h = window.__studioGen;
      const s = () => h.store.getState();
      await s().createProject("雨夜来客", "/home/user/Kelbo");
      s().updateStudio(() => ({ pendingSource: { type: "idea", text: "雨夜里来了一位陌生人" } }));
      s().setStudioView(true);
      h.providerKeys.writeProviderRecord("deepseek", { apiKey: "sk-chain-browser-0001" });
      const model = {
        key: "deepseek::deepseek-chat",
        providerId: "deepseek",
        providerName: "DeepSeek",
        modelId: "deepseek-chat",
        alias: "V3",
      };
      const reply = await h.studioAi.runStudioFeature({ feature: "outline", model });
      s().updateStudio(() => ({
        outline: { ...s().getActiveProject()!.studio.outline, text: reply! },
      }));
      const studio = s().getActiveProject()!.studio;
      const pair = h.chains.writePipelineNodes({
        key: "outline",
        groupName: "大纲 · 第 1 步",
        inputTitle: "原文 / 想法",
        inputText: studio.pendingSource!.text,
        outputTitle: "大纲 · 未命名",
        outputText: studio.outline.text,
      });
      // A generation chain of the studio goes below the mirror.
      const spot = h.chains.placeStudioChain(s().getActiveCanvas(), s().getActiveProject()!.studio);
      const row = h.chains.layoutRow(spot, [
        { key: "frame", type: "image", title: "S01 首帧" },
        { key: "video", type: "video", title: "S01 视频" },
        { key: "audio", type: "audio", title: "S01 台词" },
      ]);
      const chain = s().insertChain({
        nodes: row,
        edges: [
          ["frame", "video"],
          ["audio", "video"],
        ],
        group: { kind: "normal", name: "S01 · 镜头" },
      });
      return { projectId: s().activeProjectId, pair, chain: chain!.ids, reply };
    });
    expect(made.reply).toBe("第一幕：陌生人在雨夜敲门。\n第二幕：旧案重提。");
    const ids = [
      made.pair!.inputId,
      made.pair!.outputId,
      made.chain.frame,
      made.chain.video,
      made.chain.audio,
    ];
    const expected = [
      { x: 60, y: 60 },
      { x: 360, y: 60 },
      { x: 60, y: 384 },
      { x: 302, y: 384 },
      { x: 544, y: 384 },
    ];

    const onScreen = async () => {
      await page.waitForSelector(".react-flow__renderer");
      const drawn = [];
      for (const id of ids) drawn.push(await drawnAt(page, id));
      expect(drawn).toEqual(expected);
      // The boxes on screen keep the layout's distances at the view's zoom.
      const [input, output, frame, video] = await screenBoxes(page, ids);
      const zoom = (output.x - input.x) / 300;
      expect(zoom).toBeGreaterThan(0);
      expect(frame.x - input.x).toBeCloseTo(0, 0);
      expect((frame.y - input.y) / zoom).toBeCloseTo(324, 0);
      expect((video.x - frame.x) / zoom).toBeCloseTo(242, 0);
    };

    await page.evaluate(() => window.__studioGen.store.getState().setStudioView(false));
    await onScreen();
    const edgeCount = () =>
      page.evaluate(() => window.__studioGen.store.getState().getActiveCanvas()!.edges.length);
    expect(await edgeCount()).toBe(3);

    await page.waitForFunction(() => window.__studioGen.store.getState().saveState === "saved");
    await page.evaluate(() => window.__studioGen.keepDisk());
    await page.reload();
    await ready(page);
    const back = await page.evaluate((projectId) => {
      const s = window.__studioGen.store.getState();
      if (s.activeProjectId !== projectId || s.view !== "canvas") s.openProject(projectId!);
      const p = s.getActiveProject()!;
      return {
        active: p?.id,
        pipelineNodes: p?.studio.pipelineNodes,
        origin: p?.studio.pipelineOrigin,
      };
    }, made.projectId);
    expect(back.active).toBe(made.projectId);
    expect(back.pipelineNodes).toEqual({ outline: made.pair });
    expect(back.origin).toEqual({ x: 60, y: 60 });
    await page.evaluate(() => window.__studioGen.store.getState().setStudioView(false));
    await onScreen();
    expect(await edgeCount()).toBe(3);

    // The mirror read back is the same pair: a new outline updates it in place.
    const again = await page.evaluate(() => {
      const h = window.__studioGen;
      const pair = h.chains.writePipelineNodes({
        key: "outline",
        groupName: "大纲 · 第 1 步",
        inputTitle: "原文 / 想法",
        inputText: "雨夜里来了一位陌生人",
        outputTitle: "大纲 · 雨夜来客",
        outputText: "改写后的大纲",
      });
      const canvas = h.store.getState().getActiveCanvas()!;
      return {
        pair,
        nodes: canvas.nodes.length,
        title: canvas.nodes.find((n: { id: string }) => n.id === pair!.outputId)!.title,
      };
    });
    expect(again).toEqual({ pair: made.pair, nodes: 5, title: "大纲 · 雨夜来客" });
    await page
      .locator(`.react-flow__node[data-id="${made.pair!.outputId}"]:has-text("大纲 · 雨夜来客")`)
      .waitFor();
    await page.close();
  });
});
