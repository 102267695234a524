import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { serveHarness } from "./harnessSite";

const harness = serveHarness("splitHarness");
let page: Page;

beforeAll(async () => {
  page = await harness.context.newPage();
  await page.goto(harness.url());
  await page.waitForSelector("body[data-ready='1']", { state: "attached" });
});

interface Harness {
  store: {
    getState(): {
      splitImageGrid(o: {
        nodeId: string;
        rows: number;
        cols: number;
        signal?: AbortSignal;
        onProgress?: (done: number, total: number) => void;
      }): Promise<{ total: number; fallbackCount: number }>;
      getActiveCanvas(): {
        nodes: {
          id: string;
          title: string;
          position: { x: number; y: number };
          output: string;
          groupId: string | null;
          isUpload: boolean;
        }[];
        groups: { id: string; name: string; kind: string }[];
      };
    };
  };
  shell: { failNext(command: string): void; fsCalls(): string[] };
  disk: { files: Map<string, unknown>; read(path: string): Uint8Array };
  reset(): void;
  probe(
    bytes: Uint8Array | string,
  ): Promise<{ width: number; height: number; x: number; y: number }>;
  DIR: string;
}
declare const window: { __split: Harness };

const assetFiles = () =>
  page.evaluate(() => [...window.__split.disk.files.keys()].filter((p) => p.includes("/assets/")));

describe("splitting an image into a grid", () => {
  it("2 × 3 of 1000 × 600: cells 333/333/334 wide, titled and grouped below the node in the way", async () => {
    const out = await page.evaluate(async () => {
      const h = window.__split;
      h.reset();
      const progress: number[] = [];
      const result = await h.store.getState().splitImageGrid({
        nodeId: "src",
        rows: 2,
        cols: 3,
        onProgress: (done) => progress.push(done),
      });
      const c = h.store.getState().getActiveCanvas();
      const cells = c.nodes.slice(2);
      const probes = [];
      for (const n of cells) probes.push(await h.probe(h.disk.read(`${h.DIR}/${n.output}`)));
      return {
        result,
        progress,
        group: c.groups,
        cells: cells.map((n) => ({
          title: n.title,
          position: n.position,
          grouped: n.groupId === c.groups[0]?.id,
          isUpload: n.isUpload,
          output: n.output,
        })),
        probes,
      };
    });
    expect(out.result).toEqual({ total: 6, fallbackCount: 0 });
    expect(out.progress).toEqual([1, 2, 3, 4, 5, 6]);
    expect(out.group.map((g) => [g.name, g.kind])).toEqual([["海边 · 切分", "normal"]]);
    expect(out.cells.map((c) => c.title)).toEqual([
      "海边 · 1-1",
      "海边 · 1-2",
      "海边 · 1-3",
      "海边 · 2-1",
      "海边 · 2-2",
      "海边 · 2-3",
    ]);
    // The block starts 60 right of the source (202 wide) and drops below the text node it would
    // cover (280 high) by 40.
    expect(out.cells.map((c) => [c.position.x, c.position.y])).toEqual([
      [262, 320],
      [502, 320],
      [742, 320],
      [262, 620],
      [502, 620],
      [742, 620],
    ]);
    expect(out.cells.every((c) => c.grouped && c.isUpload && c.output.startsWith("assets/"))).toBe(
      true,
    );
    expect(out.probes.map((p) => [p.width, p.height])).toEqual([
      [333, 300],
      [333, 300],
      [334, 300],
      [333, 300],
      [333, 300],
      [334, 300],
    ]);
    expect(out.probes.map((p) => [p.x, p.y])).toEqual([
      [0, 0],
      [333, 0],
      [666, 0],
      [0, 300],
      [333, 300],
      [666, 300],
    ]);
    expect(await assetFiles()).toHaveLength(6);
  });

  it("an abort after two cells rejects, adds nothing and deletes both stored files", async () => {
    const out = await page.evaluate(async () => {
      const h = window.__split;
      for (const p of [...h.disk.files.keys()]) if (p.includes("/assets/")) h.disk.files.delete(p);
      h.reset();
      const ac = new AbortController();
      let error = "";
      try {
        await h.store.getState().splitImageGrid({
          nodeId: "src",
          rows: 2,
          cols: 3,
          signal: ac.signal,
          onProgress: (done) => {
            if (done === 2) ac.abort();
          },
        });
      } catch (e) {
        error = (e as Error).name;
      }
      const c = h.store.getState().getActiveCanvas();
      return {
        error,
        nodes: c.nodes.length,
        groups: c.groups.length,
        removes: h.shell.fsCalls().filter((x) => x.startsWith("remove")).length,
      };
    });
    expect(out).toEqual({ error: "AbortError", nodes: 2, groups: 0, removes: 2 });
    expect(await assetFiles()).toEqual([]);
  });

  it("falls back to data URLs when the shell refuses the writes", async () => {
    const out = await page.evaluate(async () => {
      const h = window.__split;
      h.reset();
      for (let i = 0; i < 4; i++) h.shell.failNext("write_file");
      const result = await h.store.getState().splitImageGrid({ nodeId: "src", rows: 2, cols: 2 });
      const cells = h.store.getState().getActiveCanvas().nodes.slice(2);
      return {
        result,
        outputs: cells.map((n) => n.output.slice(0, 22)),
        last: await h.probe(cells[3].output),
      };
    });
    expect(out.result).toEqual({ total: 4, fallbackCount: 4 });
    expect(out.outputs).toEqual(Array(4).fill("data:image/png;base64,"));
    expect(out.last).toMatchObject({ width: 500, height: 300, x: 500, y: 300 });
    expect(await assetFiles()).toEqual([]);
  });

  it.each([
    [{ nodeId: "blocker", rows: 2, cols: 2 }, "节点没有可切分的图片产物"],
    [{ nodeId: "src", rows: 601, cols: 2 }, "图片尺寸（1000×600）小于切分行列数（601行×2列）"],
  ])("refuses %j", async (options, text) => {
    const message = await page.evaluate(async (o) => {
      const h = window.__split;
      h.reset();
      return h.store
        .getState()
        .splitImageGrid(o)
        .then(
          () => "",
          (e: Error) => e.message,
        );
    }, options);
    expect(message).toBe(text);
  });
});
