import { afterEach, describe, expect, it, vi } from "vitest";
import { diskStore } from "../../tests/support/diskStore";

// A real 1 × 1 PNG, so what lands on disk can be told from what was sent.
const PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

let uninstall = () => {};
afterEach(() => {
  uninstall();
  vi.restoreAllMocks();
});

async function landing() {
  const t = await diskStore("desktop");
  const zone = await import("../../canvas/view/zoneSize");
  const receiver = await import("./deskReceiver");
  const bridge = await import("../../director/deskBridge");
  uninstall = receiver.installDeskReceiver();
  return { ...t, zone, receiver, bridge };
}

describe("captures sent from the director land on the active canvas", () => {
  it("as image nodes around the centre of the last view, files in the canvas's image folder, one undo step", async () => {
    const t = await landing();
    t.app.useAppStore.setState((s) => ({
      projects: s.projects.map((p) => ({
        ...p,
        canvases: p.canvases.map((c) =>
          c.id === t.canvasId
            ? { ...c, viewport: { x: -200, y: 100, zoom: 2 }, viewportSet: true }
            : c,
        ),
      })),
    }));
    t.zone.rememberCanvasZoneSize(800, 600);
    const undoBefore = t.store().hist.past.length;
    const line = await t.bridge.sendCapturesToHost([
      { dataUrl: PNG, fileName: "机位1-截图01.png" },
      { dataUrl: ` ${PNG} `, fileName: "" },
    ]);
    expect(line).toBe(`已发送 2 张截图到画布「${t.canvasOf().name}」`);
    const nodes = t.canvasOf().nodes;
    expect(nodes.map((n) => n.type)).toEqual(["image", "image"]);
    // (800 / 2 + 200) / 2 = 300, (600 / 2 − 100) / 2 = 100
    expect(nodes[0].position).toEqual({ x: 300, y: 100 });
    for (const n of nodes) {
      expect(n.output).toMatch(new RegExp(`^assets/${t.canvasId}/images/.+\\.png$`));
      expect(t.disk.read(`${t.dir}/${n.output}`)[1]).toBe(0x50); // "P" of the PNG header
    }
    expect(nodes[1].title).toBe("director-desk-capture-2");
    expect(t.store().hist.past.length - undoBefore).toBe(1);
    t.store().undo();
    expect(t.canvasOf().nodes).toEqual([]);
  });

  it.each([
    ["a JPEG", "data:image/jpeg;base64,AAAA", "不是 PNG 图片"],
    ["broken Base64", "data:image/png;base64,@@@", "截图文件读取失败"],
  ])("reports %s among good ones as partly sent", async (_what, dataUrl, reason) => {
    const t = await landing();
    const line = await t.bridge.sendCapturesToHost([
      { dataUrl: PNG, fileName: "a.png" },
      { dataUrl, fileName: "b.png" },
    ]);
    expect(line).toBe(`已发送 1 张截图到画布「${t.canvasOf().name}」，1 张失败：${reason}`);
    expect(t.canvasOf().nodes).toHaveLength(1);
  });

  it("a failed write is a failure, not a success", async () => {
    const t = await landing();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    t.shell!.failNext("write_file");
    const line = await t.bridge.sendCapturesToHost([{ dataUrl: PNG, fileName: "a.png" }]);
    expect(line).toBe("发送到画布失败：素材读取失败（未得到产物）");
  });

  it("an app-event envelope is read only when it is a captures message", async () => {
    const { receiver } = await landing();
    const message = {
      type: "corvane:director-desk-captures-sent",
      payload: { captures: [{ dataUrl: PNG, fileName: "a.png" }, { dataUrl: 3 }] },
    };
    expect(receiver.capturesOfEnvelope({ instanceId: "x", message })).toEqual([
      { dataUrl: PNG, fileName: "a.png" },
    ]);
    expect(receiver.capturesOfEnvelope({ message: { ...message, type: "other" } })).toBeNull();
    expect(receiver.capturesOfEnvelope(null)).toBeNull();
  });
});
