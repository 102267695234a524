// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { abortableSleep, pollUntil, type PollStep } from "./poll";
import { COMFY_LIMITS, pollComfyHistory, submitPrompt } from "./client";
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

  describe("a page that slept: no failure at the wake", () => {
    // the page is held for 20 s (a closed lid), its silence limit being 15 s, and the
    // network comes back a moment after the wake: the first round there misses
    it.each([
      ["through its own timer", ["pending", "miss", "miss", { done: "ok" }], 20_000],
      ["during a request", ["pending", "slept", "miss", "miss", { done: "ok" }], 0],
    ] as Array<[string, Array<PollStep<string>>, number]>)("%s", async (_label, rounds, held) => {
      let clock = 0;
      let sleeps = 0;
      const run = pollUntil<string>({
        intervalMs: 3000,
        silenceLimitMs: 15_000,
        onSilenceLimit: () => new Error("silent"),
        sleep: async (ms) => {
          clock += ms + (++sleeps === 2 ? held : 0);
        },
        now: () => clock,
        onMissLimit: () => new Error("lost"),
        step: async () => {
          const round = rounds.shift() ?? "pending";
          if (round === "slept") clock += 20_000;
          return round;
        },
      });
      await expect(run).resolves.toBe("ok");
    });

    it("still ends at the limit of a silence that follows the wake", async () => {
      const p = scripted(["pending", ...misses(6), { done: "never" }], {
        silenceLimitMs: 15_000,
        onSilenceLimit: () => new Error("silent"),
      });
      await expect(p.run).rejects.toThrow("silent");
      expect(p.asked()).toBe(6);
    });
  });

  it("waits out any silence when told to, saying when it began and when it ended", async () => {
    const told: string[] = [];
    const p = scripted(["pending", ...misses(60), "pending", { done: "ok" }], {
      silenceLimitMs: 15_000,
      onSilenceLimit: () => new Error("silent"),
      waitWhenSilent: true,
      onSilent: (at) => told.push(`silent since ${at}`),
      onHeard: () => told.push("heard"),
    });
    await expect(p.run).resolves.toBe("ok");
    // the last answer came at the first round, 3 s in
    expect(told).toEqual(["silent since 3000", "heard"]);
    expect(p.asked()).toBe(63);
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
    // two prompts of other clients ahead, each running for two polls
    fake.script.runningPolls = 2;
    fake.queueOther({ kind: "done" });
    fake.queueOther({ kind: "done" });
    const reports: Array<number | null> = [];
    const outputs = await submitAndPoll((p) => reports.push(p));
    expect(reports).toEqual([2, 1, null]);
    expect(outputs).toEqual({
      "9": { images: [{ filename: "kelbo_00001_.png", subfolder: "", type: "output" }] },
    });
  });

  const historyRequests = () => fake.requests.filter((r) => r.path.startsWith("/history/")).length;

  it.each<[string, () => unknown, (id: string) => unknown]>([
    [
      "deleted from the instance's own page while it waited",
      () => fake.queueOther(),
      (id) =>
        fetch(`${fake.base}/queue`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ delete: [id] }),
        }),
    ],
    [
      "forgotten by a restart while it ran",
      () => (fake.script.outcomes = [{ kind: "running" }]),
      () => fake.restart(),
    ],
  ])("ends a prompt %s within three polls of it being gone", async (_label, arrange, lose) => {
    arrange();
    const id = await submitPrompt(fake.base, ksamplerChain());
    await lose(id);
    const before = historyRequests();
    // a poll that would wait for ever is stopped after ten rounds, so that it fails here
    const controller = new AbortController();
    let rounds = 0;
    const sleep = (ms: number, signal?: AbortSignal | null) => {
      if (++rounds > 10) controller.abort();
      return instantSleep(ms, signal);
    };
    const error = await pollComfyHistory(fake.base, id, { sleep, signal: controller.signal }).catch(
      (e) => e,
    );
    expect(error.message).toBe(
      "任务在实例上已不存在（实例重启或任务被清理，这次运行已丢失）——请确认实例已开机后重新运行",
    );
    expect(historyRequests() - before).toBe(3);
  });

  it("keeps waiting on a prompt it finds again before the third check", async () => {
    // the prompt is missing from the queue twice (as while it passes from queue to history),
    // then seen waiting: the count starts over
    fake.queueOther();
    const id = await submitPrompt(fake.base, ksamplerChain());
    fake.script.failures = [];
    let queueAnswers = 0;
    const original = globalThis.fetch;
    const spy = vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      const res = await original(input, init);
      if (!String(input).endsWith("/queue") || ++queueAnswers > 2) return res;
      return new Response(JSON.stringify({ queue_running: [], queue_pending: [] }), {
        headers: { "Content-Type": "application/json" },
      });
    });
    try {
      let rounds = 0;
      const sleep = (ms: number, signal?: AbortSignal | null) => {
        if (++rounds === 6) fake.release();
        return instantSleep(ms, signal);
      };
      await expect(pollComfyHistory(fake.base, id, { sleep })).resolves.toHaveProperty("9");
    } finally {
      spy.mockRestore();
    }
  });

  it.each<[string, number]>([
    ["first of three, behind a running prompt", 0],
    ["last of three, behind a running prompt", 2],
  ])("counts the prompts ahead of ours when it is %s", async (_label, ours) => {
    fake.queueOther();
    const ids: string[] = [];
    for (let i = 0; i < 3; i++) ids.push(await submitPrompt(fake.base, ksamplerChain()));
    const reports: Array<number | null> = [];
    const controller = new AbortController();
    await pollComfyHistory(fake.base, ids[ours], {
      sleep: instantSleep,
      signal: controller.signal,
      onQueue: (p) => {
        reports.push(p);
        controller.abort();
      },
    }).catch(() => undefined);
    // the running prompt, and those of ours queued before it
    expect(reports).toEqual([1 + ours]);
  });

  it("counts a history request unanswered for 30 s as a miss and goes on", async () => {
    const id = await submitPrompt(fake.base, ksamplerChain());
    fake.freeze();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      let outcome: unknown = null;
      const done = pollComfyHistory(fake.base, id, { sleep: instantSleep }).then(
        (v) => (outcome = v),
        (e) => (outcome = e),
      );
      while (historyRequests() < 1) await new Promise((r) => setImmediate(r));
      await vi.advanceTimersByTimeAsync(COMFY_LIMITS.pollMs - 1);
      expect(historyRequests()).toBe(1);
      await vi.advanceTimersByTimeAsync(1);
      // the unanswered request was given up and the next one goes out, to find the result
      while (historyRequests() < 2) await new Promise((r) => setImmediate(r));
      expect(outcome).toBeNull();
      fake.thaw();
      await done;
      expect(outcome).toHaveProperty("9");
      expect(historyRequests()).toBe(2);
    } finally {
      vi.useRealTimers();
    }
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

  it("does not fail at the wake of a page that slept past the silence limit", async () => {
    const saved = COMFY_LIMITS.silentMs;
    COMFY_LIMITS.silentMs = 15_000;
    fake.script.runningPolls = 3;
    try {
      const id = await submitPrompt(fake.base, ksamplerChain());
      let clock = 0;
      let sleeps = 0;
      const outputs = await pollComfyHistory(fake.base, id, {
        now: () => clock,
        sleep: async (ms) => {
          clock += ms;
          // the lid closes for 20 s; the network comes back a moment after the wake, so the
          // first request after it gets no answer
          if (++sleeps === 2) {
            clock += 20_000;
            fake.script.failures = [{ match: /^GET \/history\//, count: 1 }];
          }
        },
      });
      expect(outputs).toHaveProperty("9");
      expect(historyRequests()).toBe(5);
    } finally {
      COMFY_LIMITS.silentMs = saved;
    }
  });

  it("takes an instance that refuses every connection as gone within 10 s, and says so", async () => {
    const gone = await startComfyFake("gone");
    const id = await submitPrompt(gone.base, ksamplerChain());
    await gone.close();
    let clock = 0;
    const error = await pollComfyHistory(gone.base, id, {
      sleep: async (ms) => void (clock += ms),
      now: () => clock,
    }).catch((e) => e);
    expect(error.message).toBe(
      "实例已不在（连续 4 次拒绝连接：ComfyUI 进程已退出或实例已关机）——任务没有在这台机器上跑完，它的队列也随进程没了。请确认实例已开机后重新运行",
    );
    expect(error.comfyMachineGone).toBe(true);
    expect(error.comfyUnansweredPromptId).toBeUndefined();
    expect(clock).toBeLessThanOrEqual(10_000);
  });

  it("ends at a 4xx of the history request", async () => {
    fake.script.failures = [{ match: /^GET \/history\//, status: 404, count: 1 }];
    await expect(submitAndPoll()).rejects.toThrow("查询结果失败（HTTP 404）");
  });

  it("encodes the prompt id in the request path", async () => {
    const id = await submitPrompt(fake.base, ksamplerChain(), null, "a b/#7");
    await expect(pollComfyHistory(fake.base, id, { sleep: instantSleep })).resolves.toHaveProperty(
      "9",
    );
    const paths = fake.requests.filter((r) => r.path.startsWith("/history/")).map((r) => r.path);
    expect(paths.at(-1)).toMatch(/^\/history\/a%20b%2F%23\d+$/);
  });

  it("ends successfully with an empty outputs record", async () => {
    fake.script.outcomes = [{ kind: "done", outputs: {} }];
    await expect(submitAndPoll()).resolves.toEqual({});
  });

  it("shows an execution error without the instance's own folders", async () => {
    fake.script.outcomes = [
      { kind: "error", exception: "cannot identify image file '/root/ComfyUI/input/broken.png'" },
    ];
    const error = await submitAndPoll().catch((e) => e);
    expect(error.message).toBe("工作流执行失败：cannot identify image file 'broken.png'");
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
