import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeIpc } from "../tests/support/fakeIpc";
import { resetDataServicesForTests, startDataService } from "./dataLink";

vi.mock(import("../frame/runMode"), async (original) => ({
  ...(await original()),
  isDesktopMode: true,
}));

beforeEach(() => {
  localStorage.clear();
  resetDataServicesForTests();
});
afterEach(() => {
  vi.restoreAllMocks();
  delete window.__KELBO_IPC__;
});

describe("startDataService console lines", () => {
  it("logs the port once started, and nothing when the same list is sent again", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    installFakeIpc({ data_service_start: () => 5123 });
    expect(await startDataService()).toBe(5123);
    expect(await startDataService()).toBeNull();
    expect(info.mock.calls).toEqual([["[remote] 数据服务已启动，端口", 5123]]);
  });

  it("warns of a failure and answers null without logging a start", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    installFakeIpc({ data_service_start: () => Promise.reject("数据服务端口绑定失败：busy") });
    expect(await startDataService()).toBeNull();
    expect(warn.mock.calls.map((c) => c[0])).toEqual(["[remote] 数据服务启动失败"]);
    expect(info).not.toHaveBeenCalled();
  });
});
