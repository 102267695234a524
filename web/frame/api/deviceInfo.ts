import { APP_VERSION, BUILD_NUMBER } from "../buildInfo";
import { getDeviceId } from "../deviceId";
import { getShellVersion } from "../update/shellVersion";

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "");
}

export interface DeviceInfo {
  deviceId: string;
  deviceName: string;
  os: "macos" | "linux" | "windows";
}

export function deviceInfo(ua: string = userAgent()): DeviceInfo {
  const os = ua.includes("Mac OS X") ? "macos" : ua.includes("Linux") ? "linux" : "windows";
  const deviceName = /\(.*\)/.test(ua) ? `Kelbo · ${os}` : "Kelbo 桌面端";
  return { deviceId: getDeviceId(), deviceName, os };
}

export interface ClientReport {
  deviceId: string;
  product: string;
  shell: string;
  resources: string;
  build: string;
  platform: "windows" | "macos" | "other";
  webview2: string;
}

export function clientReport(ua: string = userAgent()): ClientReport {
  const platform = ua.includes("Windows") ? "windows" : ua.includes("Mac OS X") ? "macos" : "other";
  const webview2 = /Edge?\/(\d+(?:\.\d+)*)/.exec(ua)?.[1] ?? "";
  return {
    deviceId: getDeviceId(),
    product: APP_VERSION,
    shell: getShellVersion(),
    resources: APP_VERSION,
    build: BUILD_NUMBER,
    platform,
    webview2,
  };
}
