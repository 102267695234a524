// After a restart, what the user closed the program on is named where it would have landed.
import { describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../../tests/support/storageModes";

freshStorageEachTest(["warn", "info"]);

describe("calls lost to a close", () => {
  it("fail their node and its shot, and a studio step is told by name", async () => {
    const paid = await import("../../frame/paidCalls");
    const fixture = await import("../../tests/support/canvasFixture");
    const { useAppStore } = await import("../../canvas/model/appStore");
    const { nameLostCalls } = await import("./lostCalls");
    const ids = fixture.loadCanvas({
      nodes: [
        fixture.node("image", "n1"),
        fixture.node("image", "n2", { status: "succeeded" }),
        fixture.node("video", "v3"),
      ],
    });
    const shot = {
      id: "s1",
      episodeId: "e1",
      index: 1,
      status: "draft",
      refs: [],
      versions: [],
      chainNodeIds: { frame: "n1", video: null, audio: null },
    };
    // a shot that has its video already keeps it while its new run is lost
    const made = {
      id: "s2",
      episodeId: "e1",
      index: 2,
      status: "generating",
      refs: ["assets/c/images/f.png"],
      versions: [{ p: "assets/c/videos/v.mp4", t: 1 }],
      chainNodeIds: { frame: null, video: "v3", audio: null },
    };
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) => ({
        ...p,
        studio: { episodes: [{ id: "e1", name: "1" }], shots: [shot, made] } as never,
      })),
    }));
    paid.resetPaidCalls();
    paid.beginPaidCall({
      projectId: ids.projectId,
      kind: "node",
      canvasId: ids.canvasId,
      nodeId: "n1",
    });
    paid.beginPaidCall({
      projectId: ids.projectId,
      kind: "node",
      canvasId: ids.canvasId,
      nodeId: "v3",
    });
    // a node whose task was resumed and landed keeps its result
    paid.beginPaidCall({
      projectId: ids.projectId,
      kind: "node",
      canvasId: ids.canvasId,
      nodeId: "n2",
    });
    paid.beginPaidCall({
      projectId: ids.projectId,
      kind: "studio",
      feature: "script",
      label: "重新生成剧本",
    });
    paid.beginPaidCall({ projectId: "other", kind: "studio", label: "大纲" });
    paid.recordLostCalls();
    paid.resetPaidCalls();

    nameLostCalls(useAppStore, ids.projectId);
    expect(fixture.nodeOf("n1")).toMatchObject({
      status: "failed",
      error: "关闭程序时还没完成，结果已丢失——打开卡片的生成面板，点「生成」重新生成",
    });
    expect(fixture.nodeOf("n2")?.status).toBe("succeeded");
    const studio = useAppStore.getState().projects[0].studio as unknown as {
      shots: { status: string; error: string; versions: unknown[] }[];
    };
    expect(studio.shots[0]).toMatchObject({
      status: "failed",
      error: "关闭程序时还没完成，结果已丢失",
    });
    expect(studio.shots[1]).toMatchObject({
      status: "done",
      versions: [{ p: "assets/c/videos/v.mp4", t: 1 }],
      error: "关闭程序时还没完成，结果已丢失",
    });
    expect(useAppStore.getState().toast).toContain("「重新生成剧本」在上次关闭程序时未完成");
    // the other project's loss waits for that project
    expect(paid.takeLostCalls("other").map((c) => c.label)).toEqual(["大纲"]);
  });
});

describe("closing anyway", () => {
  it("fails the lost runs in the records before the last save", async () => {
    const paid = await import("../../frame/paidCalls");
    const fixture = await import("../../tests/support/canvasFixture");
    const { useAppStore } = await import("../../canvas/model/appStore");
    const { installLostCallMarks } = await import("./lostCalls");
    const ids = fixture.loadCanvas({ nodes: [fixture.node("image", "n1", { status: "running" })] });
    paid.resetPaidCalls();
    const stop = installLostCallMarks(useAppStore);
    paid.beginPaidCall({
      projectId: ids.projectId,
      kind: "node",
      canvasId: ids.canvasId,
      nodeId: "n1",
    });
    paid.recordLostCalls();
    stop();
    expect(fixture.nodeOf("n1")).toMatchObject({
      status: "failed",
      error: "关闭程序时还没完成，结果已丢失——打开卡片的生成面板，点「生成」重新生成",
    });
  });
});
