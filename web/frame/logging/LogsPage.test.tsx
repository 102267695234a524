import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { installFakeFetch, okReply } from "../../tests/support/fakeFetch";
import { resetTokenStoreForTests } from "../api/tokenStore";
import { capture, clearLogs, getAllLogs } from "./logStore";
import { LogsPage } from "./LogsPage";
import { filterLogs, formatLogTime, machineRows, sourcesInOrder } from "./logView";
import type { LogEntry } from "./logTypes";
import { reportedGpu, type MachineInfo } from "./machineInfo";

beforeEach(() => {
  localStorage.clear();
  resetTokenStoreForTests(false);
  clearLogs();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const entry = (id: string, source: string, level: LogEntry["level"]): LogEntry => ({
  id,
  timestamp: 0,
  source,
  level,
  message: id,
});

describe("the machine's graphics", () => {
  const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";
  it.each([
    ["Apple GPU", LINUX, ""],
    ["WebKit WebGL", LINUX, ""],
    ["Apple GPU", MAC, "Apple GPU"],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", LINUX, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"],
    ["llvmpipe (LLVM 15.0.6, 256 bits)", LINUX, "llvmpipe (LLVM 15.0.6, 256 bits)"],
  ])("the web view's %j on %s is shown as %j", (renderer, agent, shown) => {
    expect(reportedGpu(renderer, agent)).toBe(shown);
  });
});

describe("log list filters", () => {
  const logs = [
    entry("a", "ui", "error"),
    entry("b", "comfyui", "warn"),
    entry("c", "ui", "info"),
    entry("d", "api.backend", "error"),
  ];
  it.each([
    ["all", "", ["d", "c", "b", "a"]],
    ["error", "", ["d", "a"]],
    ["all", "ui", ["c", "a"]],
    ["error", "ui", ["a"]],
    ["warn", "ui", []],
  ] as const)("level %s, source %j shows %j newest first", (level, source, ids) => {
    expect(filterLogs(logs, level, source).map((l) => l.id)).toEqual(ids);
  });

  it("offers the sources in the order they first appear", () => {
    expect(sourcesInOrder(logs)).toEqual(["ui", "comfyui", "api.backend"]);
  });

  it("writes the local time as month-day and hours:minutes:seconds", () => {
    expect(formatLogTime(new Date(2024, 2, 5, 7, 8, 9).getTime())).toBe("03-05 07:08:09");
  });
});

describe("machine grid", () => {
  const base: MachineInfo = {
    os: "Linux",
    platform: "Linux x86_64",
    userAgent: "",
    language: "",
    timezone: "",
    cpuCores: 8,
    deviceMemoryGB: 4,
    gpu: "llvmpipe",
    screen: { width: 1920, height: 1080, dpr: 1.5 },
    webview2: "",
    appVersion: "1.1.2",
  };
  const values = (info: MachineInfo) => machineRows(info).map((r) => r.value);

  it("shows every figure the browser gives", () => {
    expect(values({ ...base, webview2: "WebView2 120.0" })).toEqual([
      "Linux · WebView2 120.0",
      "8 逻辑核",
      "≥ 4 GB",
      "llvmpipe",
      "1920×1080 @1.5x",
      "1.1.2",
    ]);
  });

  it("falls back where the browser tells nothing", () => {
    const none = {
      ...base,
      os: "",
      cpuCores: null,
      deviceMemoryGB: null,
      gpu: "",
      screen: { width: null, height: null, dpr: 1 },
    };
    expect(values(none)).toEqual(["未知", "未知", "浏览器未提供", "浏览器未提供", "未知", "1.1.2"]);
  });
});

describe("LogsPage", () => {
  it("disables export, upload and clear while the log is empty", () => {
    render(<LogsPage />);
    expect(screen.getByText("暂无日志")).toBeInTheDocument();
    for (const name of ["导出", "上报日志", "清空"]) expect(screen.getByText(name)).toBeDisabled();
    expect(screen.getByText("共 0 条，显示 0 条")).toBeInTheDocument();
  });

  it("shows new entries as they are logged and expands one row at a time", () => {
    render(<LogsPage />);
    act(() => {
      capture({ source: "ui", message: "first", stack: "at one" });
      capture({ source: "comfyui", level: "warn", message: "second", extra: { step: 3 } });
    });
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((r) => within(r).getByText(/first|second/).textContent)).toEqual([
      "second",
      "first",
    ]);
    fireEvent.click(screen.getByText("first"));
    expect(screen.getByText("at one")).toBeInTheDocument();
    fireEvent.click(screen.getByText("second"));
    expect(screen.queryByText("at one")).toBeNull();
    expect(screen.getByText(/"step": 3/)).toBeInTheDocument();
    fireEvent.change(screen.getAllByRole("combobox")[1], { target: { value: "ui" } });
    expect(screen.getByText("共 2 条，显示 1 条")).toBeInTheDocument();
  });

  it("turning logging off drops new entries and says so", () => {
    render(<LogsPage />);
    fireEvent.click(screen.getByRole("switch"));
    expect(localStorage.getItem("kelbo_log_enabled")).toBe("false");
    expect(
      screen.getByText("已关闭：不再记录新错误。建议保持开启以便排查问题"),
    ).toBeInTheDocument();
    expect(capture({ source: "ui", message: "dropped" })).toBeNull();
  });

  it.each([
    [okReply({ id: 42 }), "已上报，回执 #42（含 1 条日志、操作过程与本机配置）"],
    [okReply({}), "已上报，回执 #—（含 1 条日志、操作过程与本机配置）"],
    [{ status: 500, body: {} }, "账号服务器暂时不可用，请稍后再试"],
  ])("an upload answered %j shows %j", async (reply, text) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const seen = installFakeFetch(() => reply);
    capture({ source: "ui", message: "boom" });
    render(<LogsPage />);
    fireEvent.click(screen.getByText("上报日志"));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(seen.map((r) => `${r.method} ${r.path}`)).toEqual(["POST /app/logs"]);
    expect(seen[0].headers.Authorization).toBeUndefined();
    expect((seen[0].body as { logCount: number }).logCount).toBe(1);
    expect(screen.getByText("上报日志")).toBeEnabled();
  });

  it.each([
    [false, 1],
    [true, 0],
  ])("clearing asks first (confirmed: %s)", (confirmed, left) => {
    vi.spyOn(window, "confirm").mockReturnValue(confirmed);
    capture({ source: "ui", message: "boom" });
    render(<LogsPage />);
    fireEvent.click(screen.getByText("清空"));
    expect(window.confirm).toHaveBeenCalledWith("确定要清空所有日志？此操作不可恢复。");
    expect(getAllLogs()).toHaveLength(left);
    expect(screen.queryAllByText("暂无日志")).toHaveLength(1 - left);
  });
});
