import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearLogs, getAllLogs } from "./logStore";
import { logPageRestored } from "./pageRestored";

beforeEach(() => {
  localStorage.clear();
  clearLogs();
});
afterEach(() => {
  delete window.__KELBO_PAGE_RESTORED__;
});

describe("a page loaded again after its web process ended", () => {
  it("logs the shell's reason as a warning", () => {
    window.__KELBO_PAGE_RESTORED__ = "crashed";
    logPageRestored();
    const logs = getAllLogs();
    expect(logs).toHaveLength(1);
    expect(logs[0]).toMatchObject({
      source: "shell",
      level: "warn",
      message: "页面进程意外结束，已重新加载页面",
      extra: { reason: "crashed" },
    });
  });

  it.each([undefined, null, 1, { reason: "crashed" }])("logs nothing for %o", (value) => {
    window.__KELBO_PAGE_RESTORED__ = value;
    logPageRestored();
    expect(getAllLogs()).toHaveLength(0);
  });
});
