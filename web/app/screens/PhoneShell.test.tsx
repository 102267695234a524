import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { createFakeDataService } from "../../tests/support/fakeDataService";
import { getLinkStats } from "../../canvas/storage/linkStats";
import { LINK_PROBE_MS, PhoneLinkStatus, probeLink } from "./PhoneShell";

let service: ReturnType<typeof createFakeDataService>;
const healthProbes = () => service.seen.filter((r) => r.route === "/v1/health").length;

beforeEach(() => {
  service = createFakeDataService();
  window.__KELBO_REMOTE_DATA__ = { fetch: service.fetch };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__KELBO_REMOTE_DATA__;
  Object.defineProperty(document, "visibilityState", { configurable: true, value: "visible" });
});

describe("the link probe", () => {
  it("a healthy answer records its latency; a refusal and a lost channel record errors", async () => {
    await probeLink();
    expect(getLinkStats()).toMatchObject({ online: true, lastErr: "" });
    expect(getLinkStats().latency).toBeGreaterThanOrEqual(0);

    service.failNext(1);
    await probeLink();
    expect(getLinkStats().lastErr).toBe("HTTP 503");
    // Any answer still counts as the link working.
    expect(getLinkStats().online).toBe(true);

    window.__KELBO_REMOTE_DATA__ = {
      fetch: () => Promise.reject(new Error("中继连接已断开")),
    };
    await probeLink();
    expect(getLinkStats().lastErr).toBe("中继连接已断开");
  });

  it("probes when shown, then every 10 s while the page is visible", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    render(<PhoneLinkStatus />);
    await vi.waitFor(() => expect(healthProbes()).toBe(1));
    await act(async () => vi.advanceTimersByTime(LINK_PROBE_MS));
    await vi.waitFor(() => expect(healthProbes()).toBe(2));
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "hidden" });
    await act(async () => vi.advanceTimersByTime(LINK_PROBE_MS * 2));
    expect(healthProbes()).toBe(2);
    cleanup();
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "visible" });
    await act(async () => vi.advanceTimersByTime(LINK_PROBE_MS));
    expect(healthProbes()).toBe(2);
  });
});
