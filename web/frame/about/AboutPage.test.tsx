import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { decisionOf } from "../update/decision";
import { installUpdateBridge } from "../../tests/support/testBridge";
import { AboutPage } from "./AboutPage";
import { hostFrame } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
hostFrame();

vi.mock(import("../runMode"), async (original) => ({ ...(await original()), isDesktopMode: true }));

interface VersionCall {
  channel: string | null;
  answer: (data: object) => void;
}

/** A version service whose answers the test gives, one call at a time. */
function versionService() {
  const calls: VersionCall[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(
      (url: string) =>
        new Promise<Response>((resolve) =>
          calls.push({
            channel: new URL(url).searchParams.get("channel"),
            answer: (data) => resolve(Response.json({ code: 0, data })),
          }),
        ),
    ),
  );
  return calls;
}

const PACK_OFFER = { resources: { version: "1.1.5", url: "https://cdn/1.1.5.zip", sha256: "ab" } };
const betaSwitch = (root: HTMLElement) =>
  root.querySelector('[data-row="beta"] [role="switch"]') as HTMLButtonElement;

beforeEach(() => {
  localStorage.clear();
  useAppStore.setState({ forceUpdate: null, pendingUpdate: null });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__KELBO_IPC__;
});

describe("AboutPage: one check at a time", () => {
  it("the beta switch waits for the running check, then checks the new channel once", async () => {
    installUpdateBridge();
    const calls = versionService();
    const { container } = render(<AboutPage />);
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].channel).toBe("stable");
    expect(betaSwitch(container).disabled).toBe(true);
    fireEvent.click(betaSwitch(container));
    expect(localStorage.getItem("kelbo.updateChannel")).toBeNull();

    await act(async () => calls[0].answer({}));
    expect(screen.getByText("已是最新版本")).toBeTruthy();
    fireEvent.click(betaSwitch(container));
    expect(localStorage.getItem("kelbo.updateChannel")).toBe("beta");
    expect(screen.getByText("测试版")).toBeTruthy();
    fireEvent.click(betaSwitch(container));
    await waitFor(() => expect(calls).toHaveLength(2));
    expect(calls[1].channel).toBe("beta");

    await act(async () => calls[1].answer({}));
    expect(screen.getByText("已是最新版本（测试版通道）")).toBeTruthy();
    expect(calls).toHaveLength(2);
    expect(localStorage.getItem("kelbo.updateChannel")).toBe("beta");
  });

  it("the beta switch cannot hide a running download", async () => {
    installUpdateBridge({}, { download_url: () => new Promise(() => {}) });
    const calls = versionService();
    const { container } = render(<AboutPage />);
    await waitFor(() => expect(calls).toHaveLength(1));
    await act(async () => calls[0].answer(PACK_OFFER));
    fireEvent.click(screen.getByText("下载并更新"));
    expect(screen.getByText("正在下载 0%")).toBeTruthy();
    expect(betaSwitch(container).disabled).toBe(true);
    fireEvent.click(betaSwitch(container));
    expect(screen.getByText("正在下载 0%")).toBeTruthy();
    expect(calls).toHaveLength(1);
  });

  it("an older check that answers last does not replace the newer one's result", async () => {
    installUpdateBridge();
    const calls = versionService();
    // Mounting twice (as in development) starts two checks; the second is the one that counts.
    render(
      <StrictMode>
        <AboutPage />
      </StrictMode>,
    );
    await waitFor(() => expect(calls).toHaveLength(2));
    await act(async () => calls[1].answer(PACK_OFFER));
    await act(async () => calls[0].answer({}));
    expect(screen.getByText("发现新版本 1.1.5（当前 1.1.2）· 本次为资源包热更新")).toBeTruthy();
    expect(screen.queryByText("已是最新版本")).toBeNull();
    expect(decisionOf(useAppStore.getState().pendingUpdate)?.resources?.version).toBe("1.1.5");
  });
});
