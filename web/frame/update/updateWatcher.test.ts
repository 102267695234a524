import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { snoozeUpdate } from "./updateSettings";
import { startUpdateWatcher } from "./updateWatcher";
import { hostFrame } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
hostFrame();

const PACK = { version: "1.1.5", url: "https://cdn/1.1.5.zip", sha256: "ab", size: 3 };
let answer: Record<string, unknown>;
let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  localStorage.clear();
  useAppStore.setState({ forceUpdate: null, pendingUpdate: null });
  answer = { resources: PACK };
  fetchMock = vi.fn(async () => Response.json({ code: 0, data: answer, msg: "ok" }));
  vi.stubGlobal("fetch", fetchMock);
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"], now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}

describe("update watcher: decision and prompting", () => {
  it.each([
    ["forced, prompting on", true, "1", true, false, 0],
    ["forced, prompting off", true, "0", true, false, 0],
    ["not forced, prompting on", false, "1", false, true, 1],
    ["not forced, prompting off", false, "0", false, false, 0],
  ])("%s", async (_name, force, prompting, forced, pending, toasts) => {
    answer.force = force;
    localStorage.setItem("kelbo.autoCheckVersion", prompting);
    const raise = vi.fn();
    const stop = startUpdateWatcher(raise);
    await settle();
    stop();
    const s = useAppStore.getState();
    expect(!!s.forceUpdate).toBe(forced);
    expect(!!s.pendingUpdate).toBe(pending);
    expect(raise).toHaveBeenCalledTimes(toasts);
  });

  it("asks for the channel, the platform and the shell version, without credentials", async () => {
    localStorage.setItem("kelbo.updateChannel", "beta");
    const stop = startUpdateWatcher(() => {});
    await settle();
    stop();
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toMatch(/\/api\/v1\/app\/version\?channel=beta&platform=linux&current=1\.1\.2$/);
    expect(init.headers).toBeUndefined();
  });

  it("raises a target once, skips a snoozed one and still offers a newer one", async () => {
    snoozeUpdate("1.1.5");
    const raise = vi.fn();
    const stop = startUpdateWatcher(raise);
    await settle();
    expect(raise).not.toHaveBeenCalled();
    expect(useAppStore.getState().pendingUpdate).not.toBeNull();
    answer = { resources: { ...PACK, version: "1.1.6" } };
    vi.advanceTimersByTime(60_000);
    await settle();
    vi.advanceTimersByTime(60_000);
    await settle();
    stop();
    expect(raise).toHaveBeenCalledTimes(1);
  });

  it.each([
    [10_000, 1],
    [31_000, 2],
  ])("a focus %i ms after a check starts %i checks in all", async (after, checks) => {
    const stop = startUpdateWatcher(() => {});
    await settle();
    vi.setSystemTime(1_000_000 + after);
    window.dispatchEvent(new Event("focus"));
    await settle();
    stop();
    expect(fetchMock).toHaveBeenCalledTimes(checks);
  });

  it("a failed check changes nothing and a stopped watcher drops a late answer", async () => {
    fetchMock.mockImplementationOnce(async () => new Response("down", { status: 502 }));
    const stop = startUpdateWatcher(() => {});
    await settle();
    expect(useAppStore.getState().pendingUpdate).toBeNull();
    let release: (r: Response) => void = () => {};
    fetchMock.mockImplementationOnce(() => new Promise<Response>((r) => (release = r)));
    vi.advanceTimersByTime(60_000);
    stop();
    release(Response.json({ code: 0, data: answer }));
    await settle();
    expect(useAppStore.getState().pendingUpdate).toBeNull();
  });
});
