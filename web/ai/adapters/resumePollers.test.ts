// @vitest-environment node
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  isGatewayTaskLost,
  isHostedTaskLost,
  pollGatewayTask,
  pollHostedTask,
} from "./resumePollers";
import { installMemoryStorage } from "../../tests/fakes/comfyRig";
import {
  giveKeys,
  installHostedRig,
  restoreRig,
  type HostedRig,
} from "../../tests/fakes/proxy/hostedRig";
import { autoDlFake, autoDlStatus } from "../../tests/fakes/proxy/autodl";
import { apimartFake } from "../../tests/fakes/proxy/apimart";
import type { ScriptedModule } from "../../tests/fakes/proxy/scripted";

let rig: HostedRig;
let autodl: ReturnType<typeof autoDlFake>;
let apimart: ScriptedModule;
const TOKEN = "adl-tok-resume-1234";

beforeAll(() => installMemoryStorage());
beforeEach(() => {
  autodl = autoDlFake();
  apimart = apimartFake();
  rig = installHostedRig({ autodl: autodl.handle, apimart: apimart.handle });
  giveKeys({ autodl: TOKEN, apimart: "sk-mart-resume-99" });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  restoreRig();
  vi.restoreAllMocks();
});

describe("lost tests", () => {
  it.each([
    [{ status: 404, body: { data: { status: "x" } } }, true],
    [{ status: 200, body: {} }, true],
    [{ status: 200, body: { data: { status: "processing" } } }, false],
    [{ status: 502, body: {} }, false],
    [{ status: 400, body: {} }, false],
    [{ drop: true }, false],
  ])("gateway answer %j: lost %s", async (reply, lost) => {
    apimart.script("GET", "/tasks/t", [reply]);
    expect(await isGatewayTaskLost("t-1")).toBe(lost);
  });

  it.each([
    [{ status: 404, body: {} }, true],
    [{ status: 500, body: {} }, false],
    [{ drop: true }, false],
    [autoDlStatus("RUNNING"), false],
  ])("hosted answer %j: lost %s", async (reply, lost) => {
    autodl.statuses(reply);
    expect(await isHostedTaskLost("a-1")).toBe(lost);
    expect(autodl.calls[0].authorization).toBe(TOKEN);
  });

  it("a missing token is not lost, and an id that could leave its path is refused", async () => {
    localStorage.removeItem("varneProviders");
    expect(await isHostedTaskLost("a-1")).toBe(false);
    await expect(isGatewayTaskLost("..")).rejects.toThrow("任务标识不合法");
    expect(rig.router.requests).toHaveLength(0);
  });
});

describe("resumed polls follow the live rules", () => {
  it("a 5xx is not lost, then the task is polled to its pictures", async () => {
    apimart.script("GET", "/tasks/t", [
      { status: 500, body: {} },
      { status: 503, body: {} },
      { body: { data: { status: "processing" } } },
      {
        body: { data: { status: "completed", result: { images: [{ url: ["https://g/1.png"] }] } } },
      },
    ]);
    expect(await isGatewayTaskLost("t-9")).toBe(false);
    expect(await pollGatewayTask("t-9")).toEqual(["https://g/1.png"]);
    expect(rig.waits).toEqual([2500, 2500, 2500]);
  });

  it.each([
    ["audio", ["https://a/1.wav", { url: "https://a/2.wav" }]],
    ["video", [{ url: "https://v/1.mp4" }, "https://v/2.mp4"]],
  ] as const)("%s results may be texts or {url}", async (kind, results) => {
    autodl.statuses(autoDlStatus(kind === "audio" ? "COMPLETED" : "SUCCESS", [...results]));
    const urls = await pollHostedTask("a-2", null, kind);
    expect(urls).toHaveLength(2);
    expect(rig.waits).toEqual([3000]);
  });

  it.each([
    [
      "apimart",
      () => apimart.script("GET", "/tasks/t", [{ drop: true }]),
      () => pollGatewayTask("t-1"),
      "APIMart 服务失联（连续 40 次请求无响应）",
    ],
    [
      "autodl",
      () => autodl.statuses({ status: 502, body: {} }),
      () => pollHostedTask("a-1"),
      "AutoDL 服务失联（连续 40 次请求无响应）",
    ],
  ])("%s connection-lost text keeps its prefix", async (_, arrange, poll, text) => {
    arrange();
    await expect(poll()).rejects.toThrow(text);
  });

  it.each([
    [
      { body: { data: { status: "failed", error: { message: "content policy violation" } } } },
      "内容被安全策略拦截：请修改提示词后重试",
    ],
    [
      { status: 401, body: { error: { message: "invalid api key" } } },
      "APIMart API Key 无效或已失效",
    ],
  ])("gateway failures are mapped: %j", async (reply, text) => {
    apimart.script("GET", "/tasks/t", [reply]);
    await expect(pollGatewayTask("t-1")).rejects.toThrow(text);
  });

  it("hosted failures are mapped and a missing token gives the live text", async () => {
    autodl.statuses({ body: { data: { status: "FAILED", message: "request timed out" } } });
    await expect(pollHostedTask("a-1")).rejects.toThrow("请求超时");
    localStorage.removeItem("varneProviders");
    await expect(pollHostedTask("a-1")).rejects.toThrow(
      "未配置 AutoDL Token（设置 → 媒体模型 → AutoDL 算力云，令牌分组选 ComfyUI）",
    );
  });
});
