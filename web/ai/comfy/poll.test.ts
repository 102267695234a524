// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { abortableSleep, pollUntil, type PollStep } from "./poll";
import { pollComfyHistory, submitPrompt } from "./client";
import { startComfyFake, type ComfyFake } from "../../tests/fakes/comfyFake";
import { installMemoryStorage, instantSleep } from "../../tests/fakes/comfyRig";
import { ksamplerChain } from "../../tests/fakes/comfyWorkflows";

/** A poll over a scripted list of rounds, with a clock that moves only when the poll sleeps. */
function scripted(
  rounds: Array<PollStep<string>>,
  extra: Partial<Parameters<typeof pollUntil<string>>[0]> = {},
) {
  let clock = 0;
  const sleeps: number[] = [];
  let asked = 0;
  const run = pollUntil<string>({
    intervalMs: 3000,
    sleep: async (ms) => {
      sleeps.push(ms);
      clock += ms;
    },
    now: () => clock,
    onMissLimit: () => new Error("lost"),
    step: async () => rounds[asked++] ?? "pending",
    ...extra,
  });
  return { run, sleeps, asked: () => asked, clock: () => clock };
}

const misses = (n: number): Array<PollStep<string>> =>
  Array.from({ length: n }, () => "miss" as const);

describe("the poll loop", () => {
  it("waits one interval before every round", async () => {
    const p = scripted(["pending", "pending", { done: "ok" }]);
    await expect(p.run).resolves.toBe("ok");
    expect(p.sleeps).toEqual([3000, 3000, 3000]);
  });

  it("survives 39 misses, an answer and 39 misses; 40 in a row end it", async () => {
    const p = scripted([...misses(39), "pending", ...misses(39), { done: "ok" }]);
    await expect(p.run).resolves.toBe("ok");
    expect(p.asked()).toBe(80);
    const q = scripted([...misses(39), "pending", ...misses(40), { done: "never" }]);
    await expect(q.run).rejects.toThrow("lost");
    expect(q.asked()).toBe(80);
  });

  it("ends at an overall limit measured on the injected clock", async () => {
    const p = scripted([], { timeoutMs: 9000, onTimeout: () => new Error("too long") });
    await expect(p.run).rejects.toThrow("too long");
    expect(p.clock()).toBe(9000);
  });

  it("rejects with 已停止 when aborted during the wait, at once", async () => {
    const controller = new AbortController();
    const run = pollUntil({
      intervalMs: 3_600_000,
      signal: controller.signal,
      onMissLimit: () => new Error("lost"),
      step: async () => "pending" as const,
    });
    setTimeout(() => controller.abort(), 10);
    await expect(run).rejects.toMatchObject({ name: "AbortError", message: "已停止" });
    await expect(abortableSleep(10, AbortSignal.abort())).rejects.toMatchObject({
      message: "已停止",
    });
  });
});

describe("the history poll against an instance", () => {
  let fake: ComfyFake;
  beforeAll(async () => {
    installMemoryStorage();
    fake = await startComfyFake();
  });
  afterAll(() => fake.close());
  beforeEach(() => {
    fake.reset();
  });

  const submitAndPoll = async (onQueue?: (p: number | null) => void) => {
    const id = await submitPrompt(fake.base, ksamplerChain());
    return pollComfyHistory(fake.base, id, { sleep: instantSleep, onQueue });
  };

  it("reports each queue position once, then null, and returns the outputs", async () => {
    fake.script.queued = [2, 2, 2, 1, 0, 0];
    fake.script.runningPolls = 2;
    const reports: Array<number | null> = [];
    const outputs = await submitAndPoll((p) => reports.push(p));
    expect(reports).toEqual([2, 1, 0, null]);
    expect(outputs).toEqual({
      "9": { images: [{ filename: "kelbo_00001_.png", subfolder: "", type: "output" }] },
    });
  });

  it("counts 5xx answers and dropped connections as misses, not as the end", async () => {
    fake.script.failures = [
      { match: /^GET \/history\//, status: 502, count: 20 },
      { match: /^GET \/history\//, count: 19 },
    ];
    await expect(submitAndPoll()).resolves.toHaveProperty("9");
    fake.script.failures = [{ match: /^GET \/history\//, status: 503, count: 40 }];
    await expect(submitAndPoll()).rejects.toThrow("实例失联（连续 40 次请求无响应）");
  });

  it("ends at a 4xx of the history request", async () => {
    fake.script.failures = [{ match: /^GET \/history\//, status: 404, count: 1 }];
    await expect(submitAndPoll()).rejects.toThrow("查询结果失败（HTTP 404）");
  });

  it("encodes the prompt id in the request path", async () => {
    fake.script.promptIdPrefix = "a b/#";
    await expect(submitAndPoll()).resolves.toHaveProperty("9");
    const paths = fake.requests.filter((r) => r.path.startsWith("/history/")).map((r) => r.path);
    expect(paths.at(-1)).toMatch(/^\/history\/a%20b%2F%23\d+$/);
  });

  it("ends successfully with an empty outputs record", async () => {
    fake.script.outcomes = [{ kind: "done", outputs: {} }];
    await expect(submitAndPoll()).resolves.toEqual({});
  });

  it("fails a run that ended in error with the instance's reason, logged once", async () => {
    fake.script.outcomes = [{ kind: "error", exception: "CUDA out of memory", nodeId: "3" }];
    const error = await submitAndPoll().catch((e) => e);
    expect(error.message).toBe("工作流执行失败：CUDA out of memory");
    expect(error.__kelboLogged).toBe(true);
    expect(error.comfyMessages).toEqual([
      {
        status: "error",
        message: "CUDA out of memory",
        msg: expect.stringContaining("execution_error"),
      },
    ]);
    fake.script.outcomes = [{ kind: "error", messages: [["execution_start", {}]] }];
    await expect(submitAndPoll()).rejects.toThrow(
      "工作流执行失败：实例返回 error（到实例的 ComfyUI 页面看队列日志）",
    );
  });
});
