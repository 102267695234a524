import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startLifecycleRig, type LifecycleRig } from "./lifecycleRig";
import type { LifecycleHandle } from "./pageObjects";

declare const window: Window & { __lifecycle: LifecycleHandle };

// Two pages of Chromium on one project folder: a desktop page on its fake shell, which also
// serves its disk as the desktop's data service does, and a phone page whose relay requests
// the test hands to that service. Each runs the real store and autosave of its own.
let rig: LifecycleRig;

beforeAll(async () => {
  rig = await startLifecycleRig();
});
afterAll(() => rig?.stop());

describe("the phone and the desktop on one folder", () => {
  it("a phone edit survives two focus events racing on the desktop during a run, and the desktop's next edit", async () => {
    const desktop = await rig.open();
    const made = await desktop.evaluate(async () => {
      const h = window.__lifecycle;
      const s = () => h.store.getState();
      await s().createProject("共用", "/home/user/Kelbo");
      s().addNode("image", { x: 0, y: 0 });
      const running = s().selectedNodeId as string;
      s().updateNode(running, { title: "图片" });
      await h.autosave.flushAutosave();
      const p = s().getActiveProject()!;
      h.startService([{ id: p.id, name: p.name, dir: s().projectDirs[p.id], updatedAt: 1 }]);
      return { id: p.id as string, canvasId: p.activeCanvasId as string, running };
    });

    const phone = await rig.open("?mobile=1", (page) =>
      page.route(`${rig.base}/relay/data/**`, async (route) => {
        const request = route.request();
        const url = new URL(request.url());
        url.searchParams.delete("ticket");
        const path = url.pathname.slice(url.pathname.indexOf("/relay/data") + 11) + url.search;
        const body = request.postDataBuffer();
        const out = await desktop.evaluate((req) => window.__lifecycle.serve(req), {
          method: request.method(),
          path,
          body: body ? body.toString("base64") : null,
          // A write's conditions go with it, as the relay hands them on.
          headers: Object.fromEntries(
            Object.entries(request.headers()).filter(([k]) => /^if-(none-)?match$/.test(k)),
          ),
        });
        await route.fulfill({
          status: out.status,
          headers: out.headers,
          body: Buffer.from(out.body, "base64"),
        });
      }),
    );
    await phone.evaluate(async (id) => {
      const h = window.__lifecycle;
      const s = () => h.store.getState();
      s().openProject(id);
      s().addNode("text", { x: 300, y: 0 });
      s().updateNode(s().selectedNodeId!, { title: "手机节点" });
      await h.autosave.flushAutosave();
    }, made.id);

    // Minimised and restored while a run goes on: two focus events, the first reload held in
    // its read of the canvas file while the run reports its progress.
    const after = await desktop.evaluate(async (m) => {
      const h = window.__lifecycle;
      const s = () => h.store.getState();
      const gate = h.shell!.gate("read_text_file_tagged", `${m.canvasId}.json`);
      window.dispatchEvent(new Event("blur"));
      window.dispatchEvent(new Event("focus"));
      await gate.reached;
      window.dispatchEvent(new Event("blur"));
      window.dispatchEvent(new Event("focus"));
      s().updateNode(m.running, { status: "running", progress: 30 });
      gate.release();
      const titles = () =>
        s()
          .getActiveCanvas()!
          .nodes.map((n: { title: string }) => n.title);
      const end = Date.now() + 20000;
      while (!titles().includes("手机节点") && Date.now() < end)
        await new Promise((ok) => setTimeout(ok, 50));
      const shown = titles();
      s().addNode("text", { x: 600, y: 0 });
      s().updateNode(s().selectedNodeId!, { title: "电脑之后" });
      await h.autosave.flushAutosave();
      const dir = s().projectDirs[m.id];
      const tree = h.disk!.tree(dir) as Record<string, string>;
      return {
        shown,
        running: s()
          .getActiveCanvas()!
          .nodes.find((n: { id: string }) => n.id === m.running)!.status,
        stored: JSON.parse(tree[`canvases/${m.canvasId}.json`]).nodes.map(
          (n: { title: string }) => n.title,
        ),
        sides: Object.keys(tree).filter((k) => k.includes(".conflict-")),
      };
    }, made);
    expect(after).toEqual({
      shown: ["图片", "手机节点"],
      running: "running",
      stored: ["图片", "手机节点", "电脑之后"],
      sides: [],
    });

    // The phone takes the desktop's edit at its next look.
    const onPhone = await phone.evaluate(async () => {
      const h = window.__lifecycle;
      const s = () => h.store.getState();
      window.dispatchEvent(new Event("focus"));
      const titles = () =>
        s()
          .getActiveCanvas()!
          .nodes.map((n: { title: string }) => n.title);
      const end = Date.now() + 20000;
      while (!titles().includes("电脑之后") && Date.now() < end)
        await new Promise((ok) => setTimeout(ok, 50));
      return titles();
    });
    expect(onPhone).toEqual(["图片", "手机节点", "电脑之后"]);
    await phone.close();
    await desktop.close();
  });
});
