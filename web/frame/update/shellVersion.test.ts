import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { installFakeIpc } from "../../tests/support/fakeIpc";
import { installUpdateBridge } from "../../tests/support/testBridge";
import { AboutPage } from "../about/AboutPage";
import { clientReport } from "../api/deviceInfo";
import { APP_VERSION } from "../buildInfo";
import { checkAppVersion } from "./checkVersion";
import { decideUpdate, type VersionInfo } from "./decision";
import { ForceUpdateDialog } from "./ForceUpdateDialog";
import { getShellVersion, loadShellVersion } from "./shellVersion";
import { effectiveVersion } from "./versions";
import { hostFrame } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
hostFrame();

const mode = vi.hoisted(() => ({ desktop: true }));
vi.mock(import("../runMode"), async (original) => ({
  ...(await original()),
  get isDesktopMode() {
    return mode.desktop;
  },
}));

// The page under test is a pack built as APP_VERSION (1.1.2) running on an older shell, 1.1.0.
const SHELL = "1.1.0";

function shellAnswering(answer: () => unknown) {
  return installFakeIpc({ "plugin:app|version": answer });
}

beforeEach(() => {
  mode.desktop = true;
  localStorage.clear();
  useAppStore.setState({ forceUpdate: null, pendingUpdate: null });
});
afterEach(async () => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__KELBO_IPC__;
  mode.desktop = false;
  await loadShellVersion();
});

describe("the shell's version", () => {
  it.each<[string, boolean, () => unknown, string]>([
    ["the desktop asks the shell", true, () => SHELL, SHELL],
    [
      "a shell that fails the call leaves the constant",
      true,
      () => Promise.reject("no"),
      APP_VERSION,
    ],
    ["an answer that is no version leaves the constant", true, () => "dev build", APP_VERSION],
    ["a number is no version text", true, () => 110, APP_VERSION],
    ["outside the desktop the constant holds, bridge or not", false, () => SHELL, APP_VERSION],
  ])("%s", async (_name, inDesktop, answer, expected) => {
    mode.desktop = inDesktop;
    const ipc = shellAnswering(answer);
    expect(await loadShellVersion()).toBe(expected);
    expect(getShellVersion()).toBe(expected);
    expect(ipc.calls.some((c) => c.command === "plugin:app|version")).toBe(inDesktop);
  });
});

describe("updates are judged against the shell, not the running pack's constant", () => {
  const pack = (version: string, extra = {}) => ({ version, url: "https://x/p.zip", ...extra });
  beforeEach(async () => {
    shellAnswering(() => SHELL);
    await loadShellVersion();
  });

  it.each<[string, VersionInfo, Record<string, unknown>]>([
    [
      "a shell newer than the installed one but older than the pack is offered",
      { shell: { version: "1.1.1", url: "https://x/s.run" }, notes: "shell" },
      { kind: "shell", reason: "shell", notes: "shell" },
    ],
    [
      "a pack asking for the pack's own version as shell needs a new installer",
      { resources: pack("1.1.3", { minShell: "1.1.2", notes: "p" }) },
      { kind: "shell", reason: "minShell", minShellBlocked: true, notes: "p" },
    ],
    [
      "a pack the installed shell meets is a pack update",
      { resources: pack("1.1.3", { minShell: SHELL }) },
      { kind: "resources", reason: "resources" },
    ],
    [
      "a rollback to a pack between shell and running pack is offered",
      { resources: pack("1.1.1"), allowDowngrade: "1" },
      { kind: "resources", reason: "downgrade", downgrade: true },
    ],
    [
      "a rollback below the shell is never offered, even forced",
      { resources: pack("1.0.9"), allowDowngrade: "1", force: true },
      { kind: null, reason: "" },
    ],
  ])("%s", (_name, info, expected) => {
    expect(decideUpdate(info, { resourcesVersion: APP_VERSION })).toMatchObject(expected);
  });

  it("sends the shell's version as current and reports it as the shell", async () => {
    const fetchMock = vi.fn(async () => Response.json({ code: 0, data: {} }));
    vi.stubGlobal("fetch", fetchMock);
    await checkAppVersion("stable");
    const [url] = fetchMock.mock.calls[0] as unknown as [string];
    expect(new URL(url).searchParams.get("current")).toBe(SHELL);
    expect(clientReport("").shell).toBe(SHELL);
    // Without a pack the shell's built-in page runs, which is the shell's version.
    expect(effectiveVersion("")).toBe(SHELL);
  });

  it("the force dialog names the installed shell in the minShell line", () => {
    const info = { force: 1, resources: pack("1.1.4", { minShell: "1.2.0" }) };
    act(() =>
      useAppStore.getState().setForceUpdate({
        update: decideUpdate(info, { resourcesVersion: APP_VERSION }),
        data: info,
        resVersion: APP_VERSION,
      }),
    );
    render(createElement(ForceUpdateDialog));
    expect(
      screen.getByText(`此更新需要新版安装包（资源包要求外壳 ≥ 1.2.0，当前外壳 ${SHELL}）。`),
    ).toBeTruthy();
  });

  it("the about page shows the installed shell in its offer, its client row and the diagnostics", async () => {
    installUpdateBridge(
      { "resources/state.json": JSON.stringify({ version: APP_VERSION }) },
      {
        "plugin:app|version": () => SHELL,
        resources_info: () => ({ version: APP_VERSION }),
      },
    );
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Response.json({ code: 0, data: { shell: { version: "1.1.1" } } })),
    );
    let copied = "";
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => void (copied = text) },
    });
    render(createElement(AboutPage));
    expect(
      await screen.findByText(`有新版本安装包 1.1.1（当前外壳 ${SHELL}） · 本次为安装包更新`),
    ).toBeTruthy();
    fireEvent.click(screen.getByText("技术信息 ⌄"));
    expect(screen.getByText(`v${SHELL}`)).toBeTruthy();
    fireEvent.click(screen.getByText("复制诊断信息"));
    await vi.waitFor(() => expect(copied).toContain(`壳版本: ${SHELL}`));
    expect(copied).toContain(`版本: ${APP_VERSION}`);
  });
});
