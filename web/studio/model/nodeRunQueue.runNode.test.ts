// The queue with the real runNode on the fake desktop shell, a text node calling DeepSeek through
// the maker's proxy fake: a failed run is retried, and a run that ends after a project switch
// lands in the project that queued it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { desktopPage, freshStorageEachTest } from "../../tests/support/storageModes";

const DIR = "/home/user/Kelbo/项目";
const KEY = "sk-queue-deepseek-0001";

freshStorageEachTest(["warn", "error", "info"]);
afterEach(() => vi.unstubAllGlobals());

async function page() {
  const disk = new MemoryDisk();
  disk.mkdirp(DIR);
  desktopPage({ disk });
  const { useAppStore } = await import("../../canvas/model/appStore");
  const fixture = await import("../../tests/support/canvasFixture");
  const rig = await import("../../tests/fakes/proxy/hostedRig");
  const { deepseekFake } = await import("../../tests/fakes/proxy/deepseek");
  const { chatReply } = await import("../../tests/fakes/proxy/scripted");
  const queue = await import("./nodeRunQueue");
  (await import("../../ai/run/install")).installRun();
  const deepseek = deepseekFake();
  rig.installHostedRig({ deepseek: deepseek.handle });
  rig.useModels(
    [{ id: "deepseek-chat", provider: "deepseek", mediaType: "text" }],
    [{ id: "deepseek", name: "DeepSeek", tag: "文本", mediaTypes: ["text"], proxy: true }],
  );
  rig.giveKeys({ deepseek: KEY });
  const ids = fixture.loadCanvas({
    nodes: [
      fixture.node("text", "t1", { prompt: "写一句", params: { model: "deepseek-chat" } }),
      fixture.node("text", "t2", { prompt: "再写", params: { model: "deepseek-chat" } }),
    ],
  });
  useAppStore.setState({ projectDirs: { [ids.projectId]: DIR } });
  return { useAppStore, ids, deepseek, chatReply, queue };
}

describe("the queue with the real runNode", () => {
  beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));

  it("retries a failed run once and reports it succeeded; a switch mid-run lands the result at home", async () => {
    const p = await page();
    const shown: string[] = [];
    p.useAppStore.subscribe((s, before) => {
      if (s.toast && s.toast !== before.toast) shown.push(s.toast);
    });
    p.deepseek.script("POST", "/chat/completions", [
      { status: 500, body: { error: { message: "服务繁忙" } } },
      p.chatReply("第一句"),
      { ...p.chatReply("第二句"), delayMs: 200 },
    ]);
    const entry = (nodeId: string, label: string) => ({
      projectId: p.ids.projectId,
      canvasId: p.ids.canvasId,
      nodeId,
      label,
    });
    const outcomes: Array<[string, string]> = [];
    const run = p.queue.enqueueNodeRuns([entry("t1", "S01·台词"), entry("t2", "S02·台词")], {
      retry: 1,
      onDone: (e, o) => {
        outcomes.push([e.nodeId, o.status]);
        if (o.status === "succeeded")
          p.useAppStore
            .getState()
            .updateStudioOf(e.projectId, (st) => ({ creativeDraft: st.creativeDraft + e.nodeId }));
      },
    });
    // The second run is under way when the user opens another project.
    await vi.waitFor(() => expect(p.deepseek.callsTo(/chat/)).toHaveLength(3));
    const active = p.useAppStore.getState().getActiveProject()!;
    const other = { ...active, id: "p-other", studio: { ...active.studio, creativeDraft: "" } };
    p.useAppStore.setState((s) => ({
      projects: [...s.projects, other],
      activeProjectId: "p-other",
    }));
    await run;
    expect(outcomes).toEqual([
      ["t1", "succeeded"],
      ["t2", "succeeded"],
    ]);
    expect(shown).toContain("「S01·台词」失败，自动重试 1/1");
    const home = p.useAppStore.getState().projects.find((x) => x.id === p.ids.projectId)!;
    expect(home.studio.creativeDraft).toBe("t1t2");
    expect(
      p.useAppStore.getState().projects.find((x) => x.id === "p-other")!.studio.creativeDraft,
    ).toBe("");
    const t2 = home.canvases[0].nodes.find((n) => n.id === "t2")!;
    expect(t2).toMatchObject({ status: "succeeded", params: { text: "第二句" } });
  });
});
