// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/apiError";
import { formatCountdown, formatRemoteError, pairRemoteDevice } from "./pairing";

let sent: Array<{ url: string; body: unknown }> = [];
beforeEach(() => {
  sent = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, body: JSON.parse(String(init.body)) });
      return Response.json({ code: 0, data: { code: "123456", ticket: "t" } });
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

describe("pairRemoteDevice", () => {
  it.each([
    ["  a blank name  ", " ", "Kelbo 桌面端"],
    ["a long name", "x".repeat(150), "x".repeat(100)],
    ["a trimmed name", "  my-pc ", "my-pc"],
  ])("sends %s", async (_n, deviceName, expected) => {
    await pairRemoteDevice({ deviceId: " device-0001 ", deviceName });
    expect(sent[0].url).toMatch(/\/api\/v1\/remote\/pair$/);
    expect(sent[0].body).toEqual({ deviceId: "device-0001", deviceName: expected });
  });

  it.each(["1234567", "x".repeat(65), "   "])(
    "refuses the device id %j before any request",
    async (id) => {
      await expect(pairRemoteDevice({ deviceId: id, deviceName: "pc" })).rejects.toThrow(
        "设备标识无效，请重启客户端后重试",
      );
      expect(sent).toEqual([]);
    },
  );
});

describe("formatRemoteError", () => {
  it.each<[unknown, string]>([
    [new Error("  "), "操作失败，请稍后重试"],
    [new Error(""), "Error"],
    [new TypeError(""), "TypeError"],
    [null, "操作失败，请稍后重试"],
    [new ApiError("whatever", -1, 401), "登录已失效，请重新登录"],
    [new Error("code 40101"), "登录已失效，请重新登录"],
    [new Error("bad token"), "登录已失效，请重新登录"],
    [new Error("当前未登录，请先登录"), "当前未登录，请先登录"],
    [new Error("Command remote_stop not found"), "Command remote_stop not found"],
    ["plain text", "plain text"],
  ])("%s -> %s", (failure, text) => {
    expect(formatRemoteError(failure)).toBe(text);
  });
});

describe("formatCountdown", () => {
  it.each([
    [600_000, "10:00"],
    [59_999, "00:59"],
    [61_000, "01:01"],
    [-5, "00:00"],
  ])("%i ms -> %s", (ms, text) => {
    expect(formatCountdown(ms)).toBe(text);
  });
});
