import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeFetch, okReply } from "../../tests/support/fakeFetch";
import { setAuthToken } from "../api/session";
import { resetTokenStoreForTests } from "../api/tokenStore";
import { startAccountRefresh } from "./accountRefresh";
import { useAccountStore } from "./useAccountStore";

beforeEach(() => {
  localStorage.clear();
  resetTokenStoreForTests(false);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("account refresh", () => {
  it("runs every 60 s while signed in and on focus at most once per 30 s", async () => {
    setAuthToken("a");
    useAccountStore.setState({ loggedIn: true });
    const seen = installFakeFetch(() => okReply({ user: { id: 1 } }));
    const stop = startAccountRefresh();
    const count = () => seen.filter((r) => r.path === "/auth/me").length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(count()).toBe(1);
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(count()).toBe(2);
    await vi.advanceTimersByTimeAsync(30_000);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(count()).toBe(3);
    useAccountStore.setState({ loggedIn: false });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(count()).toBe(3);
    stop();
  });
});
