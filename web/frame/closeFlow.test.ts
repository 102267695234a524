import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCloseFlow, getCloseAction, setCloseAction } from "./closeFlow";

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

function setup(opts: { flush?: () => Promise<void>; writing?: () => Promise<void> | null } = {}) {
  const log: string[] = [];
  const flow = createCloseFlow({
    flush: opts.flush ?? (async () => void log.push("saved")),
    writing: opts.writing ?? (() => null),
    hide: async () => void log.push("hide"),
    destroy: async () => void log.push("destroy"),
    warn: (msg) => void log.push(String(msg)),
  });
  return { log, flow };
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("close action", () => {
  it.each([
    ["tray", "tray"],
    ["exit", "exit"],
    ["TRAY", "exit"],
    [null, "exit"],
  ])("stored %s -> %s", (stored, action) => {
    if (stored !== null) localStorage.setItem("kelbo.closeAction", stored);
    expect(getCloseAction()).toBe(action);
  });

  it("setCloseAction stores exit for anything but tray", () => {
    setCloseAction("minimize");
    expect(localStorage.getItem("kelbo.closeAction")).toBe("exit");
  });
});

describe("close flow", () => {
  it.each([
    ["tray", "hide"],
    ["exit", "destroy"],
  ])("saves first, then with %s does %s", async (action, last) => {
    setCloseAction(action);
    const { log, flow } = setup();
    await flow.onCloseRequested();
    expect(log).toEqual(["saved", last]);
  });

  it("a second request while closing runs no second save", async () => {
    const save = deferred();
    const flush = vi.fn(() => save.promise);
    const { log, flow } = setup({ flush });
    const first = flow.onCloseRequested();
    await flow.onCloseRequested();
    save.resolve();
    await first;
    expect(flush).toHaveBeenCalledTimes(1);
    expect(log).toEqual(["destroy"]);
  });

  it("a failed save is reported and the window still closes", async () => {
    const { log, flow } = setup({ flush: () => Promise.reject(new Error("disk full")) });
    await flow.onCloseRequested();
    expect(log).toEqual(["[storage] 关闭前保存失败", "destroy"]);
  });

  it("a hanging save delays hiding by 2500 ms", async () => {
    setCloseAction("tray");
    const { log, flow } = setup({ flush: () => new Promise(() => {}) });
    const done = flow.onCloseRequested();
    await vi.advanceTimersByTimeAsync(2499);
    expect(log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log).toEqual(["hide"]);
  });

  it("never destroys the window while a save is still writing", async () => {
    const write = deferred();
    const { log, flow } = setup({ flush: () => write.promise, writing: () => write.promise });
    const done = flow.onCloseRequested();
    await vi.advanceTimersByTimeAsync(5000);
    expect(log).toEqual([]);
    write.resolve();
    await done;
    expect(log).toEqual(["destroy"]);
  });

  it.each([
    ["a close request", "exit", "onCloseRequested"],
    ["the tray's quit item", "tray", "onTrayQuit"],
  ] as const)("a write that never ends holds %s back 10 s at most", async (_n, stored, entry) => {
    setCloseAction(stored);
    const hung = new Promise<void>(() => {});
    const { log, flow } = setup({ flush: () => hung, writing: () => hung });
    const done = flow[entry]();
    await vi.advanceTimersByTimeAsync(9999);
    expect(log).toEqual([]);
    expect(flow.isClosing()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log).toEqual(["[storage] 保存迟迟未结束，窗口照常关闭", "destroy"]);
    expect(flow.isClosing()).toBe(false);
  });

  it("tray-quit exits whatever is stored", async () => {
    setCloseAction("tray");
    const { log, flow } = setup();
    await flow.onTrayQuit();
    expect(log).toEqual(["saved", "destroy"]);
    expect(flow.isClosing()).toBe(false);
  });
});

describe("close flow with edits not on disk", () => {
  function flowWith(unsaved: boolean, answer: boolean) {
    const log: string[] = [];
    const flow = createCloseFlow({
      flush: async () => {
        log.push("save failed");
        throw new Error("项目文件夹不存在或不可写：/gone");
      },
      writing: () => null,
      hide: async () => void log.push("hide"),
      destroy: async () => void log.push("destroy"),
      warn: () => {},
      unsaved: () => unsaved,
      confirm: async (question) => (log.push(question), answer),
    });
    return { log, flow };
  }

  it.each([
    [true, false, ["save failed", "有未保存的修改，仍要关闭？"]],
    [true, true, ["save failed", "有未保存的修改，仍要关闭？", "destroy"]],
    [false, false, ["save failed", "destroy"]],
  ])("unsaved %s, the user answers %s: %j", async (unsaved, answer, expected) => {
    setCloseAction("exit");
    const { log, flow } = flowWith(unsaved, answer);
    await flow.onCloseRequested();
    expect(log).toEqual(expected);
    // A request after a kept window asks again.
    expect(flow.isClosing()).toBe(false);
  });

  it("names what is not on disk in the question", async () => {
    setCloseAction("exit");
    const asked: string[] = [];
    const flow = createCloseFlow({
      flush: async () => {},
      writing: () => null,
      hide: async () => {},
      destroy: async () => {},
      unsaved: () => true,
      unsavedWhat: () => ["项目「月光」", "导演台场景"],
      confirm: async (question) => (asked.push(question), false),
    });
    await flow.onCloseRequested();
    expect(asked).toEqual(["有未保存的修改（项目「月光」、导演台场景），仍要关闭？"]);
  });

  it("a change made while the save ran is written by one more pass, not asked about", async () => {
    setCloseAction("exit");
    const log: string[] = [];
    let dirty = true;
    const flow = createCloseFlow({
      // the first pass writes what was there; an answer lands meanwhile, the second writes it
      flush: async () => {
        log.push("saved");
        dirty = log.length === 1;
      },
      writing: () => null,
      hide: async () => {},
      destroy: async () => void log.push("destroy"),
      unsaved: () => dirty,
      confirm: async (question) => (log.push(question), false),
    });
    await flow.onCloseRequested();
    expect(log).toEqual(["saved", "saved", "destroy"]);
  });

  it("hiding to the tray keeps the page and its edits: no question", async () => {
    setCloseAction("tray");
    const { log, flow } = flowWith(true, false);
    await flow.onCloseRequested();
    expect(log).toEqual(["save failed", "hide"]);
  });
});

describe("several flushers share one close flow", () => {
  async function installed() {
    const { installFakeIpc } = await import("../tests/support/fakeIpc");
    const ipc = installFakeIpc();
    const { installCloseFlow: install } = await import("./closeFlow");
    const destroyed = () => ipc.calls.filter((c) => c.command.endsWith("destroy")).length;
    return { ipc, install, destroyed };
  }
  const settle = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms);
  };

  it("the window closes once every flusher has settled, a failed one included", async () => {
    const { ipc, install, destroyed } = await installed();
    const slow = deferred();
    const log: string[] = [];
    const stops = [
      install({ flush: async () => void log.push("canvas"), writing: () => null }),
      install({
        flush: () => slow.promise.then(() => void log.push("scene")),
        writing: () => null,
      }),
      install({ flush: async () => Promise.reject(new Error("满")), writing: () => null }),
    ];
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(ipc.listenerCount("kelbo://close-requested")).toBe(1);
    ipc.emit("kelbo://close-requested");
    await settle(100);
    expect(destroyed()).toBe(0);
    slow.resolve();
    await settle(10);
    expect(log).toEqual(["canvas", "scene"]);
    expect(destroyed()).toBe(1);
    for (const stop of stops) stop();
    expect(ipc.listenerCount("kelbo://close-requested")).toBe(0);
    ipc.uninstall();
  });

  it("a flush that never ends holds the close only for the time limit; a write in progress a little longer", async () => {
    const { ipc, install, destroyed } = await installed();
    const writing = deferred();
    const stops = [
      install({ flush: () => new Promise<void>(() => {}), writing: () => null }),
      install({ flush: async () => {}, writing: () => writing.promise }),
    ];
    ipc.emit("kelbo://close-requested");
    await settle(2400);
    expect(destroyed()).toBe(0);
    await settle(200);
    expect(destroyed()).toBe(0);
    writing.resolve();
    await settle(10);
    expect(destroyed()).toBe(1);
    for (const stop of stops) stop();
    ipc.uninstall();
  });
});

describe("closing while paid calls are under way", () => {
  async function rig(answer: boolean) {
    const paid = await import("./paidCalls");
    paid.resetPaidCalls();
    const log: string[] = [];
    const asked: [string, unknown][] = [];
    const flow = createCloseFlow({
      flush: async () => void log.push("saved"),
      writing: () => null,
      hide: async () => void log.push("hide"),
      destroy: async () => void log.push("destroy"),
      running: paid.paidCallsInFlight,
      whenIdle: paid.whenNoPaidCalls,
      lose: paid.recordLostCalls,
      confirm: async (q, choices) => (asked.push([q, choices]), answer),
    });
    return { paid, log, asked, flow };
  }

  it("asks, and 仍要关闭 writes the calls down as lost before the window goes", async () => {
    const { paid, log, asked, flow } = await rig(true);
    paid.beginPaidCall({ projectId: "p1", kind: "studio", feature: "script", label: "剧本" });
    paid.beginPaidCall({ projectId: "p1", kind: "node", canvasId: "c1", nodeId: "n1" });
    await flow.onCloseRequested();
    expect(asked).toEqual([
      ["有 2 个生成还在进行，关闭后结果会丢失", { close: "仍要关闭", stay: "等待完成" }],
    ]);
    expect(log).toEqual(["saved", "destroy"]);
    expect(paid.takeLostCalls("p1").map((c) => c.label ?? c.nodeId)).toEqual(["剧本", "n1"]);
    // each is named once
    expect(paid.takeLostCalls("p1")).toEqual([]);
  });

  it("names what 仍要关闭 keeps: a task written down for resuming is not lost", async () => {
    const { paid, asked, flow } = await rig(true);
    const flowed = createCloseFlow({
      flush: async () => {},
      writing: () => null,
      hide: async () => {},
      destroy: async () => {},
      running: paid.paidCallsInFlight,
      atRisk: paid.paidCallsAtRisk,
      whenIdle: paid.whenNoPaidCalls,
      lose: paid.recordLostCalls,
      confirm: async (q) => (asked.push([q, null]), true),
    });
    void flow;
    const video = paid.beginPaidCall({
      projectId: "p1",
      kind: "node",
      canvasId: "c1",
      nodeId: "v",
    });
    video.followed();
    await flowed.onCloseRequested();
    paid.beginPaidCall({ projectId: "p1", kind: "studio", feature: "script", label: "剧本" });
    await flowed.onCloseRequested();
    expect(asked.map(([q]) => q)).toEqual([
      "有 1 个生成已交给服务商、还没完成：关闭不会丢掉，下次打开项目时会接着取回结果",
      "有 2 个生成还在进行：关闭后其中 1 个的结果会丢失；另 1 个已交给服务商，下次打开项目时会接着取回",
    ]);
    // only the call with nothing to follow is written down as lost
    expect(paid.takeLostCalls("p1").map((c) => c.label ?? c.nodeId)).toEqual(["剧本"]);
  });

  it("等待完成 waits for a step's next stage too, without asking again", async () => {
    const { paid, log, asked, flow } = await rig(false);
    const first = paid.beginPaidCall({ projectId: "p1", kind: "studio", feature: "storyboard_s1" });
    await flow.onCloseRequested();
    let second: (() => void) | null = null;
    // the first stage's answer starts the second at once
    first();
    second = paid.beginPaidCall({ projectId: "p1", kind: "studio", feature: "storyboard_s2" });
    await vi.advanceTimersByTimeAsync(10);
    expect([asked.length, log]).toEqual([1, []]);
    second();
    await vi.waitFor(() => expect(log).toEqual(["saved", "destroy"]));
    expect(asked).toHaveLength(1);
  });

  it("等待完成 keeps the window until the last call has its answer, then closes", async () => {
    const { paid, log, flow } = await rig(false);
    const end = paid.beginPaidCall({ projectId: "p1", kind: "studio", feature: "script" });
    await flow.onCloseRequested();
    expect(log).toEqual([]);
    end();
    await vi.waitFor(() => expect(log).toEqual(["saved", "destroy"]));
    expect(paid.takeLostCalls("p1")).toEqual([]);
  });

  it("等待完成 saves what the answer became: a record written as the call ends is on disk", async () => {
    const { paid, flow } = await rig(false);
    let record = "old";
    const written: string[] = [];
    const flowed = createCloseFlow({
      flush: async () => void written.push(record),
      writing: () => null,
      hide: async () => {},
      destroy: async () => void written.push("destroy"),
      running: paid.paidCallsInFlight,
      whenIdle: paid.whenNoPaidCalls,
      confirm: async () => false,
    });
    void flow;
    const end = paid.beginPaidCall({ projectId: "p1", kind: "studio", feature: "script" });
    await flowed.onCloseRequested();
    // the answer ends the call, and lands a moment later (a page's effect takes it)
    end();
    queueMicrotask(() => (record = "preview"));
    await vi.waitFor(() => expect(written).toEqual(["preview", "destroy"]));
  });

  it("hiding to the tray asks nothing (the page goes on), and no call asks nothing", async () => {
    setCloseAction("tray");
    const { paid, log, asked, flow } = await rig(false);
    paid.beginPaidCall({ projectId: "p1", kind: "studio" });
    await flow.onCloseRequested();
    expect([asked, log]).toEqual([[], ["saved", "hide"]]);
    paid.resetPaidCalls();
    await flow.onTrayQuit();
    expect([asked, log]).toEqual([[], ["saved", "hide", "saved", "destroy"]]);
  });
});
