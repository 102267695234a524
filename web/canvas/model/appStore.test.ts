import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppState, LOCAL_STATE_KEY, useAppStore } from "./appStore";
import { registerGeneration, RUN_NOT_CONNECTED, runControllers, runKey } from "./generationSeam";
import { isSafeId } from "./records";
import { defaultStudio } from "../../studio/model/studioMakers";
import { canvas, loadCanvas, node, nodeOf, store } from "../../tests/support/canvasFixture";

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe("frame state", () => {
  beforeEach(() => vi.useFakeTimers());

  it("a new toast replaces the old and keeps its own full time", () => {
    const { showToast } = useAppStore.getState();
    showToast("一");
    vi.advanceTimersByTime(5000);
    showToast("二");
    vi.advanceTimersByTime(5999);
    expect(useAppStore.getState().toast).toBe("二");
    vi.advanceTimersByTime(1);
    expect(useAppStore.getState().toast).toBeNull();
  });

  // A refusal of 96 characters was gone after 2 s, before it could be read.
  it.each([
    ["a short line", "已保存", 6000],
    ["a refusal of 96 characters", "拒".repeat(96), 1500 + 96 * 150],
    ["a very long line", "长".repeat(1000), 30000],
  ])("%s stays for its reading time", (_kind, text, ms) => {
    useAppStore.getState().showToast(text);
    vi.advanceTimersByTime(ms - 1);
    expect(useAppStore.getState().toast).toBe(text);
    vi.advanceTimersByTime(1);
    expect(useAppStore.getState().toast).toBeNull();
  });

  it("a closed toast is gone at once, its line kept in the log", async () => {
    const { getAllLogs } = await import("../../frame/logging/logStore");
    useAppStore.getState().showToast("文件内容不是文本");
    useAppStore.getState().dismissToast();
    expect(useAppStore.getState().toast).toBeNull();
    vi.advanceTimersByTime(30000);
    expect(useAppStore.getState().toast).toBeNull();
    expect(getAllLogs().at(-1)).toMatchObject({
      source: "toast",
      level: "info",
      message: "文件内容不是文本",
    });
  });

  it("clearNodeTask without an entry keeps the same map object", () => {
    const before = useAppStore.getState().nodeTaskMap;
    useAppStore.getState().clearNodeTask("none");
    expect(useAppStore.getState().nodeTaskMap).toBe(before);
  });

  it("openProviderSettings opens settings at the provider in one step", () => {
    useAppStore.getState().openProviderSettings("volc");
    const s = useAppStore.getState();
    expect([s.settingsOpen, s.providerDeepLink]).toEqual([true, "volc"]);
    s.clearProviderDeepLink();
    expect(useAppStore.getState().providerDeepLink).toBeNull();
  });

  it("updateStudio on a project without a studio starts from a new record and merges the answer", () => {
    const { projectId } = loadCanvas();
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) => ({ ...p, studio: undefined as never })),
    }));
    vi.setSystemTime(5000);
    store().updateStudio((cur) => ({
      stepDone: { ...cur.stepDone, creative: true },
      creativeDraft: `seen ${cur.episodes.length}`,
    }));
    const p = store().projects.find((x) => x.id === projectId)!;
    expect(p.studio).toEqual({
      ...defaultStudio(),
      stepDone: { ...defaultStudio().stepDone, creative: true },
      creativeDraft: "seen 0",
    });
    expect(p.updatedAt).toBe(5000);
    store().updateStudio(() => ({ featureModelPrefs: { outline: "k" } }));
    expect(store().getActiveProject()!.studio).toMatchObject({
      creativeDraft: "seen 0",
      featureModelPrefs: { outline: "k" },
    });
  });

  it("updateStudioOf merges into the named project only, active or not", () => {
    const { projectId } = loadCanvas();
    const other = { ...store().getActiveProject()!, id: "p-other", studio: defaultStudio() };
    useAppStore.setState((s) => ({ projects: [...s.projects, other] }));
    vi.setSystemTime(7000);
    store().updateStudioOf("p-other", () => ({ creativeDraft: "后台" }));
    const byId = (id: string) => store().projects.find((x) => x.id === id)!;
    expect(byId("p-other").studio.creativeDraft).toBe("后台");
    expect(byId("p-other").updatedAt).toBe(7000);
    expect(byId(projectId).studio.creativeDraft).toBe("");
    const before = store().projects;
    store().updateStudioOf("missing", () => ({ creativeDraft: "x" }));
    expect(store().projects).toBe(before);
  });

  it("setViewport stores the viewport without refreshing updatedAt or recording a step", () => {
    loadCanvas();
    store().setViewport({ x: 5, y: 6, zoom: 2 });
    expect(canvas()).toMatchObject({ viewport: { x: 5, y: 6, zoom: 2 }, viewportSet: true });
    expect(store().getActiveProject()!.updatedAt).toBe(1);
    expect(store().hist.past).toHaveLength(0);
  });
});

describe("browser-mode start", () => {
  const stored = (over: { canvas?: object; project?: object; nodes?: unknown[] } = {}) => ({
    activeProjectId: "p1",
    projects: [
      {
        id: "p1",
        name: "旧项目",
        createdAt: 1,
        updatedAt: 2,
        activeCanvasId: "c1",
        folders: [],
        favorites: [],
        canvases: [
          {
            id: "c1",
            name: "画布 1",
            folder: "",
            nodes: over.nodes ?? [
              { id: "n1", type: "image", position: { x: 1, y: 2 }, status: "running" },
            ],
            edges: [],
            groups: [{ id: "g1", name: "编组", kind: "normal", color: null }],
            ...over.canvas,
          },
        ],
        ...over.project,
      },
    ],
  });

  function start(value: unknown) {
    localStorage.setItem(LOCAL_STATE_KEY, JSON.stringify(value));
    return createAppState();
  }

  it("loads a valid record, repairing every project, canvas and node", () => {
    const s = start(stored({ canvas: { viewport: undefined, viewportSet: 1, groups: "x" } }));
    expect(s.storageMode).toBe("local");
    expect(s.storageReady).toBe(true);
    expect(s.activeProjectId).toBe("p1");
    const [p] = s.projects;
    expect(p.name).toBe("旧项目");
    expect(p.assetCategories).toHaveLength(6);
    expect(p.studio).toEqual(defaultStudio());
    const [c] = p.canvases;
    expect(c).toMatchObject({ viewport: { x: 0, y: 0, zoom: 1 }, viewportSet: true, groups: [] });
    expect(c.nodes[0]).toMatchObject({
      id: "n1",
      status: "idle",
      title: "图片",
      selected: false,
      artifacts: [],
    });
  });

  it("repairs a stored studio record and keeps what is valid", () => {
    const studio = { stepDone: { creative: true }, creativeDraft: "草稿", unknown: [1, 2] };
    const s = start(stored({ project: { studio } }));
    expect(s.projects[0].studio).toMatchObject({
      stepDone: { creative: true },
      creativeDraft: "草稿",
    });
    expect(s.projects[0].studio).not.toHaveProperty("unknown");
  });

  it.each<[string, unknown]>([
    ["nothing stored", null],
    ["no projects", { projects: [] }],
    ["an active canvas that names no canvas", stored({ project: { activeCanvasId: "c9" } })],
    [
      "a node at a position that is not finite",
      stored({ nodes: [{ id: "n", type: "text", position: { x: 1, y: null } }] }),
    ],
    [
      "a node of an unknown type",
      stored({ nodes: [{ id: "n", type: "model3d", position: { x: 0, y: 0 } }] }),
    ],
    [
      "a node without a text id",
      stored({ nodes: [{ id: 4, type: "text", position: { x: 0, y: 0 } }] }),
    ],
  ])("%s gives one fresh project", (_name, value) => {
    if (value !== null) localStorage.setItem(LOCAL_STATE_KEY, JSON.stringify(value));
    const s = createAppState();
    expect(s.projects).toHaveLength(1);
    expect(s.projects[0].name).toBe("未命名项目");
    expect(s.activeProjectId).toBe(s.projects[0].id);
  });

  it("clears a groupId that names no group of its canvas", () => {
    const s = start(
      stored({
        nodes: [
          { id: "a", type: "image", position: { x: 0, y: 0 }, groupId: "g1" },
          { id: "b", type: "image", position: { x: 0, y: 0 }, groupId: "gone" },
        ],
      }),
    );
    expect(s.projects[0].canvases[0].nodes.map((n) => n.groupId)).toEqual(["g1", null]);
  });

  it("gives unsafe ids new ones and moves the edges, the active canvas and the active project with them", () => {
    const s = start({
      activeProjectId: "../p",
      projects: stored({
        project: { id: "../p", activeCanvasId: "c/1" },
        canvas: {
          id: "c/1",
          edges: [
            { id: "e", source: "a b", sourceHandle: "out", target: "ok", targetHandle: "in" },
          ],
        },
        nodes: [
          { id: "a b", type: "text", position: { x: 0, y: 0 } },
          { id: "ok", type: "image", position: { x: 0, y: 0 } },
        ],
      }).projects,
    });
    expect(s.projects[0].name).toBe("旧项目");
    const [p] = s.projects;
    const [c] = p.canvases;
    expect([p.id, c.id, ...c.nodes.map((n) => n.id)].every(isSafeId)).toBe(true);
    expect(s.activeProjectId).toBe(p.id);
    expect(p.activeCanvasId).toBe(c.id);
    expect(c.nodes[1].id).toBe("ok");
    expect(c.edges[0]).toMatchObject({ source: c.nodes[0].id, target: "ok" });
  });

  it("keeps the stored active project id even when it names no project", () => {
    const s = start({ ...stored(), activeProjectId: "elsewhere" });
    expect(s.activeProjectId).toBe("elsewhere");
  });
});

describe("generation seam", () => {
  let restore: (() => void) | null = null;
  afterEach(() => {
    restore?.();
    restore = null;
  });

  it("the default runNode leaves the node failed with its text and settles", async () => {
    const { projectId, canvasId } = loadCanvas({
      nodes: [node("image", "a", { status: "running", progress: 0.5 })],
    });
    await store().runNode("a");
    expect(nodeOf("a")).toMatchObject({
      status: "failed",
      error: RUN_NOT_CONNECTED,
      progress: null,
    });
    expect(store().hist.past).toHaveLength(0);
    // A run lands in its own canvas, whatever is open meanwhile.
    useAppStore.setState((s) => ({
      projects: s.projects.map((p) => ({
        ...p,
        canvases: p.canvases.map((c) =>
          c.id === canvasId ? c : { ...c, nodes: [node("text", "b")] },
        ),
      })),
    }));
    const other = store().getActiveProject()!.canvases[1].id;
    await store().runNode("b", { projectId, canvasId: other });
    expect(nodeOf("b", other)?.status).toBe("failed");
    expect(store().getActiveProject()!.activeCanvasId).toBe(canvasId);
    expect(store().hist.past).toHaveLength(0);
  });

  it("a registered runner replaces the default, and its removal brings the default back", async () => {
    loadCanvas({ nodes: [node("text", "a")] });
    restore = registerGeneration({
      runNode: async (st, id, opts) =>
        st.getState().updateNode(id, { status: "succeeded", output: "好" }, opts),
    });
    await store().runNode("a");
    expect(nodeOf("a")).toMatchObject({ status: "succeeded", output: "好" });
    restore();
    restore = null;
    await store().runNode("a");
    expect(nodeOf("a")?.status).toBe("failed");
  });

  it("stopNode aborts the run, forgets the task and leaves the node idle", () => {
    loadCanvas({
      nodes: [
        node("image", "a", { status: "running", queuePosition: 2, error: "旧", output: "x.png" }),
      ],
    });
    const controller = new AbortController();
    const key = runKey(store().activeProjectId, "a");
    runControllers.set(key, controller);
    store().setNodeTaskId("a", "t1", "runninghub");
    store().cancelNodeTask("a");
    expect(controller.signal.aborted).toBe(true);
    expect(runControllers.has(key)).toBe(false);
    expect(store().nodeTaskMap).toEqual({});
    expect(nodeOf("a")).toMatchObject({
      status: "idle",
      progress: null,
      queuePosition: null,
      error: "旧",
      output: "x.png",
    });
  });

  it("cancelNodeTask without a task does not stop the node", () => {
    loadCanvas({ nodes: [node("image", "a", { status: "running" })] });
    const stopNode = vi.fn();
    restore = registerGeneration({ stopNode });
    store().cancelNodeTask("a");
    expect(stopNode).not.toHaveBeenCalled();
    expect(nodeOf("a")?.status).toBe("running");
  });

  it("resumePendingTasks resolves at once and the capability questions answer for an unknown model", async () => {
    const { hasCapability, modelProviderName, refCapability } = await import("./generationSeam");
    await expect(store().resumePendingTasks()).resolves.toBeUndefined();
    expect(refCapability("m", "image")).toEqual({ on: false, max: 1 });
    expect(hasCapability("m", "repaint")).toBe(false);
    expect(modelProviderName("m")).toBe("");
  });

  it("the instance pool starts from the stored pool of the seam", () => {
    expect(createAppState().instancePool).toEqual([]);
    const pool = [{ providerId: "p", instanceId: "i", name: "n", baseUrl: "http://127.0.0.1:1" }];
    restore = registerGeneration({ loadInstancePool: () => pool });
    expect(createAppState().instancePool).toBe(pool);
    // A reader registered after the store exists sets the store's pool.
    expect(useAppStore.getState().instancePool).toBe(pool);
  });
});
