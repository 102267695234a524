// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clientReport, deviceInfo } from "./deviceInfo";

const WIN_EDGE =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91";
const MAC =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const LINUX =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

describe("device info and client report from the user agent", () => {
  it.each([
    [WIN_EDGE, "windows", "Kelbo · windows", "windows", "120.0.2210.91"],
    [MAC, "macos", "Kelbo · macos", "macos", ""],
    [LINUX, "linux", "Kelbo · linux", "other", ""],
    ["Kelbo Edge/99.1", "windows", "Kelbo 桌面端", "other", "99.1"],
  ])("%s", (ua, os, name, platform, webview2) => {
    expect(deviceInfo(ua)).toMatchObject({ os, deviceName: name });
    expect(deviceInfo(ua).deviceId).not.toBe("");
    expect(clientReport(ua)).toMatchObject({
      product: "1.1.2",
      shell: "1.1.2",
      resources: "1.1.2",
      platform,
      webview2,
    });
    expect(clientReport(ua).build).toMatch(/^\d{8}-.+$/);
  });
});
