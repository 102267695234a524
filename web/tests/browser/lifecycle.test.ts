import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startLifecycleRig, type LifecycleRig } from "./lifecycleRig";
import { createFakeDataService } from "../support/fakeDataService";
import { MemoryDisk } from "../support/memoryDisk";
import type { LifecycleHandle } from "./pageObjects";

declare const window: Window & { __lifecycle: LifecycleHandle };

// The project lifecycle in Chromium: the real store and autosave on the fake desktop shell
// across a reload, and on the phone's relay channel to the fake data service.
let rig: LifecycleRig;

beforeAll(async () => {
  rig = await startLifecycleRig();
});
afterAll(() => rig?.stop());

const ready = (page: Page) => rig.ready(page);

describe("desktop on the fake shell", () => {
  it("create, edit, autosave, reload: the same project comes back from its folder", async () => {
    const page = await rig.open();
    const made = await page.evaluate(async () => {
      const h = window.__lifecycle;
      const s = () => h.store.getState();
      await s().createProject("月光", "/home/user/Kelbo");
      s().addNode("text", { x: 10, y: 20 });
      s().addNode("image", { x: 300, y: 20 });
      s().renameProject(s().activeProjectId!, "月光 第一集");
      // The autosave writes 1500 ms after the last change.
      const start = Date.now();
      while (s().saveState !== "saved") await new Promise((ok) => setTimeout(ok, 50));
      h.keepDisk();
      const p = (s().getActiveProject as () => { id: string; canvases: { nodes: unknown[] }[] })();
      return {
        id: p.id,
        nodes: p.canvases[0].nodes.length,
        waited: Date.now() - start,
        project: p,
      };
    });
    expect(made.nodes).toBe(2);
    expect(made.waited).toBeGreaterThanOrEqual(1400);
    await page.reload();
    await ready(page);
    const back = await page.evaluate(() => {
      const h = window.__lifecycle;
      const s = h.store.getState();
      return { projects: s.projects, active: s.activeProjectId, dirs: s.projectDirs };
    });
    expect(back.active).toBe(made.id);
    expect(back.dirs).toEqual({ [made.id]: "/home/user/Kelbo/月光" });
    const [project] = back.projects as { name: string; canvases: { nodes: { id: string }[] }[] }[];
    expect(project.name).toBe("月光 第一集");
    const ids = (p: { canvases: { nodes: { id: string }[] }[] }) =>
      p.canvases[0].nodes.map((n) => n.id);
    expect(ids(project)).toEqual(ids(made.project as never));
    await page.close();
  });
});

describe("phone on the fake data service", () => {
  it("edits on two canvases, a switch and the page closed within 1.5 s: both canvases saved", async () => {
    const disk = new MemoryDisk();
    const dir = "/home/user/Kelbo/项目";
    const c1 = "canvasAAAAAAAAAAAAAAA1";
    const c2 = "canvasBBBBBBBBBBBBBBB2";
    const canvasFile = (id: string, name: string) =>
      JSON.stringify({
        schemaVersion: 1,
        id,
        name,
        nodes: [],
        edges: [],
        groups: [],
        viewport: { x: 0, y: 0, zoom: 1 },
        viewportSet: false,
      });
    disk!.put(`${dir}/canvases/${c1}.json`, canvasFile(c1, "画布 1"));
    disk!.put(`${dir}/canvases/${c2}.json`, canvasFile(c2, "画布 2"));
    disk!.put(
      `${dir}/project.json`,
      JSON.stringify({
        schemaVersion: 1,
        id: "p1",
        name: "项目",
        createdAt: 1,
        updatedAt: 1,
        activeCanvasId: c1,
        canvases: [
          { id: c1, name: "画布 1", file: `canvases/${c1}.json` },
          { id: c2, name: "画布 2", file: `canvases/${c2}.json` },
        ],
      }),
    );
    const service = createFakeDataService({
      disk,
      projects: [{ id: "p1", name: "项目", dir, updatedAt: 1 }],
    });
    const page = await rig.open("?mobile=1", (p) =>
      p.route(`${rig.base}/relay/data/**`, service.routeHandler("/relay/data")),
    );
    await page.evaluate(
      (ids) => {
        const h = window.__lifecycle;
        const s = () => h.store.getState();
        // The autosave's own timer never fires here: whatever is written, leaving the page wrote,
        // however slowly a busy machine gets there.
        const setTimer = window.setTimeout;
        window.setTimeout = ((fn: TimerHandler, ms?: number, ...rest: unknown[]) =>
          ms === 1500 ? 0 : setTimer(fn, ms, ...rest)) as typeof window.setTimeout;
        s().openProject("p1");
        s().addNode("text", { x: 1, y: 1 });
        s().switchCanvas(ids[1]);
        s().addNode("image", { x: 2, y: 2 });
      },
      [c1, c2],
    );
    // Leaving the page: the browser hides it first (the user switches away), then closes it.
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, value: "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    const nodes = (id: string) =>
      JSON.parse(disk!.text(`${dir}/canvases/${id}.json`) ?? "{}").nodes?.length;
    await expect.poll(() => [nodes(c1), nodes(c2)]).toEqual([1, 1]);
    await page.unrouteAll({ behavior: "ignoreErrors" });
    await page.close({ runBeforeUnload: true });
  });
});
