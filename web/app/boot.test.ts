import { afterEach, describe, expect, it, vi } from "vitest";
import { bootApp, type BootDeps } from "./boot";
import { isReloadKey, migrateMobileTokens } from "./bootSteps";
import { isMobileMode, jwtExp } from "../frame/runMode";

function setUrl(search: string) {
  window.history.replaceState(null, "", `/${search}`);
}

function recordingDeps(log: string[], overrides: Partial<BootDeps> = {}): BootDeps {
  return {
    readShellVersion: async () => void log.push("shell"),
    resolveDeviceId: async () => void log.push("deviceId"),
    loadConfig: async () => void log.push("config"),
    hydrateAccount: () => void log.push("hydrate"),
    scheduleRemoteAutoConnect: () => void log.push("autoConnect"),
    render: (onFirstRender) => {
      log.push("render");
      log.push("firstRender");
      onFirstRender();
    },
    bootOk: async () => void log.push("bootOk"),
    leaveForLanding: () => void log.push("landing"),
    enterPhonePresentation: () => void log.push("phone"),
    ...overrides,
  };
}

afterEach(() => {
  delete window.__KELBO_IPC__;
  localStorage.clear();
  setUrl("");
});

describe("bootApp", () => {
  // Every start reads the shell, the device and the config, schedules the phone link and draws;
  // what differs is the one step after the first draw, before the account is hydrated.
  it.each([
    {
      name: "desktop",
      search: "",
      bridge: true,
      token: false,
      afterFirstRender: "bootOk",
    },
    {
      name: "desktop with mobile=0 sends no boot confirmation",
      search: "?mobile=0",
      bridge: true,
      token: false,
      afterFirstRender: null,
    },
    {
      name: "plain browser",
      search: "",
      bridge: false,
      token: false,
      afterFirstRender: null,
    },
    {
      name: "phone without a token leaves after rendering",
      search: "?mobile=1",
      bridge: true,
      token: false,
      afterFirstRender: "landing",
    },
    {
      name: "phone with a stored token",
      search: "?mobile=1",
      bridge: false,
      token: true,
      afterFirstRender: "phone",
    },
    {
      name: "phone with a token in the address",
      search: "?mobile=1&token=t",
      bridge: false,
      token: false,
      afterFirstRender: "phone",
    },
  ])("$name", async ({ search, bridge, token, afterFirstRender }) => {
    setUrl(search);
    if (bridge) window.__KELBO_IPC__ = { invoke: async () => null, listen: () => () => {} };
    if (token) localStorage.setItem("varneAuthToken", "stored");
    const log: string[] = [];
    await bootApp(recordingDeps(log));
    await new Promise((r) => setTimeout(r, 0));
    expect(log).toEqual([
      ...["shell", "deviceId", "config", "autoConnect", "render", "firstRender"],
      ...(afterFirstRender ? [afterFirstRender] : []),
      "hydrate",
    ]);
  });

  it("never confirms the pack when the frame does not reach its first render", async () => {
    window.__KELBO_IPC__ = { invoke: async () => null, listen: () => () => {} };
    const bootOk = vi.fn(async () => null);
    await bootApp(recordingDeps([], { render: () => {}, bootOk }));
    expect(bootOk).not.toHaveBeenCalled();
  });

  it("a failing confirmation or hydrate does not break the boot", async () => {
    window.__KELBO_IPC__ = { invoke: async () => null, listen: () => () => {} };
    const log: string[] = [];
    await bootApp(
      recordingDeps(log, {
        bootOk: () => Promise.reject("boom"),
        hydrateAccount: () => Promise.reject(new Error("offline")),
      }),
    );
    expect(log).toContain("render");
  });
});

describe("run modes", () => {
  it.each([
    ["?mobile=1", true],
    ["?mobile=0", false],
    ["?mobile=true", false],
    ["?x=1&mobile=1", true],
    ["", false],
  ])("%s -> phone mode %s", (search, phone) => {
    setUrl(search);
    expect(isMobileMode()).toBe(phone);
  });

  const b64url = (o: unknown) =>
    btoa(JSON.stringify(o)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  it.each([
    [`h.${b64url({ exp: 1900000000 })}.s`, 1900000000],
    [`h.${b64url({ exp: "1900000000" })}.s`, 1900000000],
    [`h.${b64url({ exp: "soon" })}.s`, 0],
    [`h.${b64url({ exp: null })}.s`, 0],
    [`h.${b64url({ sub: "x" })}.s`, 0],
    ["h.%%%.s", 0],
    ["no-dots", 0],
    ["", 0],
  ])("jwtExp(%s) = %s", (token, exp) => {
    expect(jwtExp(token)).toBe(exp);
  });
});

describe("phone token migration", () => {
  it.each([
    {
      name: "copies into empty targets and replaces the device id",
      stored: {
        kelboMobileToken: "m-t",
        kelboMobileRefresh: "m-r",
        kelboMobileDeviceId: "m-d",
        varneDeviceId: "old",
      },
      want: { varneAuthToken: "m-t", varneRefreshToken: "m-r", varneDeviceId: "m-d" },
      globalId: "m-d",
    },
    {
      name: "a token already stored wins",
      stored: { kelboMobileToken: "m-t", varneAuthToken: "kept" },
      want: { varneAuthToken: "kept" },
      globalId: undefined,
    },
    {
      name: "a stored device id is handed to the page",
      stored: { varneDeviceId: "d-1" },
      want: { varneDeviceId: "d-1" },
      globalId: "d-1",
    },
  ])("$name", ({ stored, want, globalId }) => {
    setUrl("?mobile=1");
    delete window.__KELBO_DEVICE_ID__;
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    migrateMobileTokens();
    for (const [k, v] of Object.entries(want)) expect(localStorage.getItem(k)).toBe(v);
    expect(window.__KELBO_DEVICE_ID__).toBe(globalId);
  });

  it("does nothing outside phone mode", () => {
    setUrl("");
    localStorage.setItem("kelboMobileToken", "m-t");
    migrateMobileTokens();
    expect(localStorage.getItem("varneAuthToken")).toBeNull();
  });
});

describe("reload key guard", () => {
  const k = (key: string, ctrlKey = false, metaKey = false) => ({ key, ctrlKey, metaKey });
  it.each([
    [k("F5"), true],
    [k("F5", true), true],
    [k("r", true), true],
    [k("R", true), true],
    [k("r", false, true), true],
    [k("r"), false],
    [k("F4"), false],
    [k("s", true), false],
  ])("%j blocked: %s", (e, blocked) => {
    expect(isReloadKey(e)).toBe(blocked);
  });
});
