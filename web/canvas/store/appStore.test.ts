import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "./appStore";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("useAppStore", () => {
  it("two toasts 1500 ms apart keep the second until 2000 ms after it", () => {
    const { showToast } = useAppStore.getState();
    showToast("一");
    vi.advanceTimersByTime(1500);
    showToast("二");
    vi.advanceTimersByTime(1999);
    expect(useAppStore.getState().toast).toBe("二");
    vi.advanceTimersByTime(1);
    expect(useAppStore.getState().toast).toBeNull();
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
});
