import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeFetch, okReply, type FakeReply } from "../../tests/support/fakeFetch";
import { fetchBackendWorkflow, fetchToolWorkflow, WORKFLOW_CACHE_PREFIX } from "./workflows";
import type { ModelDef } from "./types";

const API = { "1": { class_type: "KSampler", inputs: {} } };
const OLD_API = { "9": { class_type: "SaveImage", inputs: {} } };
const direct = (workflowHash?: string): ModelDef => ({
  id: "wf/1",
  provider: "xinggongyun",
  mediaType: "video",
  direct: true,
  workflowHash,
});
const cache = (key: string, value: unknown) =>
  localStorage.setItem(WORKFLOW_CACHE_PREFIX + key, JSON.stringify(value));
const cached = (key: string) =>
  JSON.parse(localStorage.getItem(WORKFLOW_CACHE_PREFIX + key) ?? "null");

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("fetchBackendWorkflow", () => {
  it("a cached entry of the current hash answers without a request", async () => {
    cache("wf/1", { hash: "h1", api: API });
    const seen = installFakeFetch(() => okReply({ hash: "h2", api: OLD_API }));
    await expect(fetchBackendWorkflow(direct("h1"))).resolves.toEqual(API);
    expect(seen).toHaveLength(0);
  });

  it.each([
    ["a stale hash", direct("h2"), { hash: "h1", api: OLD_API }],
    ["no expected hash (a bare id)", "wf/1", { hash: "h1", api: OLD_API }],
    ["an entry whose api is not an object", direct("h1"), { hash: "h1", api: "x" }],
    ["broken JSON in the entry", direct("h1"), "{broken"],
  ])("asks the server on %s and replaces the entry", async (_n, model, entry) => {
    if (typeof entry === "string") localStorage.setItem(WORKFLOW_CACHE_PREFIX + "wf/1", entry);
    else cache("wf/1", entry);
    const seen = installFakeFetch(() => okReply({ api: API }));
    await expect(fetchBackendWorkflow(model)).resolves.toEqual(API);
    expect(seen.map((r) => r.path)).toEqual(["/config/workflow/wf%2F1"]);
    expect(cached("wf/1")).toEqual({
      hash: typeof model === "string" ? "" : model.workflowHash,
      api: API,
    });
  });

  it("offline: the cached entry answers; without one the failure names the cause", async () => {
    installFakeFetch(() => "throw");
    cache("wf/1", { hash: "h1", api: OLD_API });
    await expect(fetchBackendWorkflow(direct("h2"))).resolves.toEqual(OLD_API);
    localStorage.clear();
    await expect(fetchBackendWorkflow(direct("h2"))).rejects.toThrow(
      "无法连接后台（Failed to fetch）",
    );
  });

  it.each<[string, FakeReply, string]>([
    [
      "an HTTP error with a message",
      { status: 404, body: { msg: "工作流不存在" } },
      "HTTP 404（工作流不存在）",
    ],
    ["the editor format", okReply({ api: { nodes: [] } }), "后台下发的工作流不是 ComfyUI API 格式"],
    ["a list", okReply({ api: [API] }), "后台下发的工作流不是 ComfyUI API 格式"],
  ])("refuses %s, even with a cached entry", async (_n, reply, message) => {
    cache("wf/1", { hash: "h1", api: OLD_API });
    installFakeFetch(() => reply);
    await expect(fetchBackendWorkflow(direct("h2"))).rejects.toThrow(message);
  });

  it("needs an id", async () => {
    await expect(fetchBackendWorkflow("")).rejects.toThrow("缺少工作流模型 id");
  });
});

describe("fetchToolWorkflow", () => {
  it("always asks first, fills the defaults and caches the whole result", async () => {
    const seen = installFakeFetch(() => okReply({ api: API, hash: "t1", workflowId: "77" }));
    const result = { api: API, hash: "t1", workflowType: "json", workflowId: "77" };
    await expect(fetchToolWorkflow("multi", "xinggongyun")).resolves.toEqual(result);
    await expect(fetchToolWorkflow("multi", "xinggongyun")).resolves.toEqual(result);
    expect(seen.map((r) => r.path)).toEqual([
      "/config/tool-workflow/multi/xinggongyun",
      "/config/tool-workflow/multi/xinggongyun",
    ]);
    expect(cached("tw:multi:xinggongyun")).toEqual({ hash: "t1", api: API, data: result });
  });

  it("offline: the cached result with its api; without one the failure", async () => {
    cache("tw:multi:x", {
      hash: "t1",
      api: OLD_API,
      data: { api: {}, hash: "t1", workflowType: "id", workflowId: "5" },
    });
    installFakeFetch(() => "throw");
    await expect(fetchToolWorkflow("multi", "x")).resolves.toEqual({
      api: OLD_API,
      hash: "t1",
      workflowType: "id",
      workflowId: "5",
    });
    await expect(fetchToolWorkflow("multi", "y")).rejects.toThrow(
      "无法连接后台（Failed to fetch）",
    );
  });

  it("refuses a workflow in the editor format", async () => {
    installFakeFetch(() => okReply({ api: { nodes: [] } }));
    await expect(fetchToolWorkflow("multi", "x")).rejects.toThrow(
      "后台下发的工具工作流不是 ComfyUI API 格式",
    );
  });
});
