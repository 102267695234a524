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
    ["a 404, even with data", { status: 404, body: { data: { status: "x" } } }, true],
    ["an answer without data", { status: 200, body: {} }, true],
    ["a running task", { status: 200, body: { data: { status: "processing" } } }, false],
    // a gateway or proxy in trouble has not forgotten the task: dropping it would lose a paid result
    ["a server error without data", { status: 502, body: { error: { message: "bad" } } }, false],
    ["a 500 without a body", { status: 500, body: {} }, false],
    ["a client error without data", { status: 400, body: {} }, true],
    ["an error answer with data", { status: 500, body: { data: { status: "processing" } } }, false],
    ["data null", { status: 200, body: { data: null } }, true],
    ["no answer", { drop: true }, false],
  ])("gateway, %s: lost %s", async (_, reply, lost) => {
    apimart.script("GET", "/tasks/t", [reply]);
    expect(await isGatewayTaskLost("t-1")).toBe(lost);
    expect(rig.waits).toEqual([]);
  });

  it.each([
    ["a 404", { status: 404, body: {} }, true],
    ["a 500", { status: 500, body: {} }, false],
    ["no answer", { drop: true }, false],
    ["a running task", autoDlStatus("RUNNING"), false],
  ])("hosted, %s: lost %s", async (_, reply, lost) => {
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

const done = (status: string, results?: unknown[]) => autoDlStatus(status, results);

describe("resumed gateway polls", () => {
  it.each([
    {
      name: "pictures of a finished task, lists flattened and empty ones dropped",
      replies: [
        { body: { data: { status: "processing" } } },
        {
          body: {
            data: {
              status: "completed",
              result: { images: [{ url: ["https://g/1.png", ""] }, { url: "https://g/2.png" }] },
            },
          },
        },
      ],
      urls: ["https://g/1.png", "https://g/2.png"],
      waits: [2500, 2500],
    },
    {
      name: "finished without pictures",
      replies: [{ body: { data: { status: "completed", result: { images: [] } } } }],
      error: "APIMart 任务完成但未返回图片地址",
    },
    {
      name: "a failure's own text, unmapped",
      replies: [
        { body: { data: { status: "failed", error: { message: "content policy violation" } } } },
      ],
      error: "content policy violation",
    },
    {
      name: "a failure's message beside its data",
      replies: [{ body: { data: { status: "failed", message: "额度不足" } } }],
      error: "额度不足",
    },
    {
      name: "a failure without a text",
      replies: [{ body: { data: { status: "failed" } } }],
      error: "APIMart 生成任务失败",
    },
    {
      name: "an error answer, unmapped",
      replies: [{ status: 401, body: { error: { message: "invalid api key" } } }],
      error: "APIMart 任务查询失败（HTTP 401）",
    },
    {
      name: "a server error, at once",
      replies: [{ status: 503, body: {} }, { body: { data: { status: "completed" } } }],
      error: "APIMart 任务查询失败（HTTP 503）",
      waits: [2500],
    },
    {
      name: "no answer forty times in a row",
      replies: [{ drop: true }],
      error: "APIMart 服务失联（连续 40 次请求无响应）",
    },
  ])("$name", async (c) => {
    apimart.script("GET", "/tasks/t", c.replies);
    const poll = pollGatewayTask("t-1");
    if (c.error) await expect(poll).rejects.toThrow(new Error(c.error));
    else expect(await poll).toEqual(c.urls);
    if (c.waits) expect(rig.waits).toEqual(c.waits);
  });
});

describe("resumed hosted polls", () => {
  it.each([
    {
      name: "video: the result texts",
      kind: "video",
      replies: [done("SUCCESS", ["https://v/1.mp4", { url: "https://v/2.mp4" }, ""])],
      urls: ["https://v/1.mp4"],
    },
    {
      name: "video: lower-case success",
      kind: "video",
      replies: [done("success", ["https://v/1.mp4"])],
      urls: ["https://v/1.mp4"],
    },
    {
      name: "video: records only",
      kind: "video",
      replies: [done("SUCCESS", [{ url: "https://v/1.mp4" }])],
      error: "AutoDL 视频任务成功但未返回地址",
    },
    {
      name: "audio: the records' urls",
      kind: "audio",
      replies: [done("SUCCESS", [{ url: "https://a/1.wav" }, { url: "" }])],
      urls: ["https://a/1.wav"],
    },
    {
      name: "audio: plain texts give none",
      kind: "audio",
      replies: [done("SUCCESS", ["https://a/1.wav"])],
      error: "AutoDL 音频任务成功但未返回地址",
    },
    {
      name: "audio: COMPLETED is not finished",
      kind: "audio",
      replies: [
        done("COMPLETED", [{ url: "https://a/0.wav" }]),
        done("success", [{ url: "https://a/1.wav" }]),
      ],
      urls: ["https://a/1.wav"],
      waits: [3000, 3000],
    },
    {
      name: "audio: an ERROR status is waited out",
      kind: "audio",
      replies: [done("ERROR"), done("FAILED")],
      error: "AutoDL 工作流执行失败",
      waits: [3000, 3000],
    },
    {
      name: "a failure's message, unmapped",
      kind: "video",
      replies: [{ body: { data: { status: "FAILED", message: "request timed out", error: "x" } } }],
      error: "request timed out",
    },
    {
      name: "a failure's error text",
      kind: "video",
      replies: [{ body: { data: { status: "FAIL", error: "显存不足" } } }],
      error: "显存不足",
    },
    {
      name: "a server error, at once",
      kind: "video",
      replies: [{ status: 500, body: {} }, done("SUCCESS", ["https://v/1.mp4"])],
      error: "AutoDL 任务查询失败（HTTP 500）",
      waits: [3000],
    },
    {
      name: "no answer forty times in a row",
      kind: "video",
      replies: [{ status: 502, drop: true }],
      error: "AutoDL 服务失联（连续 40 次请求无响应）",
    },
  ] as Array<{
    name: string;
    kind: "audio" | "video";
    replies: object[];
    urls?: string[];
    error?: string;
    waits?: number[];
  }>)("$name", async (c) => {
    autodl.statuses(...c.replies);
    const poll = pollHostedTask("a-2", null, c.kind);
    if (c.error) await expect(poll).rejects.toThrow(new Error(c.error));
    else expect(await poll).toEqual(c.urls);
    if (c.waits) expect(rig.waits).toEqual(c.waits);
    expect(autodl.calls.every((call) => call.authorization === TOKEN)).toBe(true);
  });

  it("without a token it fails before any request; a stop ends the wait as a stop", async () => {
    localStorage.removeItem("varneProviders");
    await expect(pollHostedTask("a-1")).rejects.toThrow(
      "未配置 AutoDL Token（设置 → 媒体模型 → AutoDL 算力云，令牌分组选 ComfyUI）",
    );
    expect(autodl.calls).toHaveLength(0);
    giveKeys({ autodl: TOKEN });
    autodl.statuses(done("RUNNING"));
    const stop = new AbortController();
    const poll = pollHostedTask("a-1", stop.signal);
    await vi.waitFor(() => expect(autodl.calls.length).toBeGreaterThan(0));
    stop.abort();
    await expect(poll).rejects.toMatchObject({ name: "AbortError", message: "已停止" });
  });
});
