import { afterEach, describe, expect, it, vi } from "vitest";
import { BACKEND_BASE_OVERRIDE_KEY, getBackendBase, isTestBuild } from "./backendBase";

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
  delete window.__KELBO_BACKEND_BASE__;
});

describe("the maker's server address", () => {
  it("the unit tests run as a build made for tests", () => {
    expect(isTestBuild()).toBe(true);
  });

  it.each([
    // [build for tests, stored value, window global, address]
    [true, "http://127.0.0.1:4100", undefined, "http://127.0.0.1:4100"],
    [true, "https://evil.example", undefined, "https://api.kelbo.app"],
    [false, "http://127.0.0.1:4100", undefined, "https://api.kelbo.app"],
    [false, "http://localhost:4100/x", "http://127.0.0.1:4200", "http://127.0.0.1:4200"],
    [true, "http://127.0.0.1:4100", "http://[::1]:4300", "http://[::1]:4300"],
  ])("test build %s, stored %s, global %s: %s", (testBuild, stored, global, want) => {
    vi.stubGlobal("__KELBO_TEST_BUILD__", testBuild);
    localStorage.setItem(BACKEND_BASE_OVERRIDE_KEY, stored);
    if (global) window.__KELBO_BACKEND_BASE__ = global;
    expect(getBackendBase()).toBe(want);
  });
});
