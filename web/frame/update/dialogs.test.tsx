import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../canvas/model/appStore";
import { decideUpdate, type VersionInfo } from "./decision";
import { ForceUpdateDialog } from "./ForceUpdateDialog";
import { UpdateToast } from "./UpdateToast";
import { hostFrame } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
hostFrame();

const record = (info: VersionInfo, resVersion = "") => ({
  update: decideUpdate(info, { resourcesVersion: resVersion }),
  data: info,
  resVersion,
});

beforeEach(() => useAppStore.setState({ forceUpdate: null, pendingUpdate: null }));
afterEach(cleanup);

describe("ForceUpdateDialog", () => {
  it("shows nothing without a decided update", () => {
    act(() => useAppStore.getState().setForceUpdate(record({ force: true })));
    render(<ForceUpdateDialog />);
    expect(screen.queryByText("需要更新后才能继续使用")).toBeNull();
  });

  it("names the shell a pack needs", () => {
    act(() =>
      useAppStore.getState().setForceUpdate(
        record({
          force: 1,
          resources: { version: "1.1.4", url: "https://x", minShell: "1.2.0" },
        }),
      ),
    );
    render(<ForceUpdateDialog />);
    expect(
      screen.getByText("此更新需要新版安装包（资源包要求外壳 ≥ 1.2.0，当前外壳 1.1.2）。"),
    ).toBeTruthy();
    expect(screen.getByText("本次为安装包更新")).toBeTruthy();
  });

  it("warns of a missing installer from the start, then refuses the click with the longer text", () => {
    act(() =>
      useAppStore.getState().setForceUpdate(record({ force: "1", shell: { version: "1.2.0" } })),
    );
    render(<ForceUpdateDialog />);
    expect(screen.getByText("后台未登记安装包地址，请到官网下载。")).toBeTruthy();
    fireEvent.click(screen.getByText("立即更新"));
    expect(screen.getByText("后台未登记安装包地址，请到官网下载安装包")).toBeTruthy();
    expect(screen.getByText("重试")).toBeTruthy();
    expect(screen.getByText("需要更新后才能继续使用")).toBeTruthy();
  });

  it("after a failure the user can go back to the open work until the next check", () => {
    const info = { force: true, resources: { version: "1.1.3" } };
    act(() => useAppStore.getState().setForceUpdate(record(info)));
    render(<ForceUpdateDialog />);
    expect(screen.queryByText("暂时继续使用")).toBeNull();
    fireEvent.click(screen.getByText("立即更新"));
    fireEvent.click(screen.getByText("暂时继续使用"));
    expect(screen.queryByText("需要更新后才能继续使用")).toBeNull();
    act(() => useAppStore.getState().setForceUpdate(record(info)));
    expect(screen.getByText("需要更新后才能继续使用")).toBeTruthy();
  });
});

describe("UpdateToast", () => {
  it.each<[string, VersionInfo, string, string, string]>([
    [
      "a pack",
      { resources: { version: "1.1.5", url: "https://x" } },
      "",
      "发现新版本 1.1.5",
      "立即更新",
    ],
    [
      "a downgrade",
      { resources: { version: "1.1.3", url: "https://x" }, allowDowngrade: true },
      "1.1.4",
      "后台已回滚到 1.1.3",
      "恢复该版本",
    ],
    [
      "an installer",
      { shell: { version: "1.2.0", url: "https://x/s.run" } },
      "",
      "发现新版本 1.2.0",
      "立即更新",
    ],
  ])("offers %s", (_n, info, resVersion, title, button) => {
    act(() => useAppStore.getState().setPendingUpdate(record(info, resVersion)));
    render(<UpdateToast onClose={() => {}} />);
    expect(screen.getByRole("status", { name: "更新提示" })).toBeTruthy();
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getAllByRole("button").at(-1)?.textContent).toBe(button);
  });

  it("snoozes the target for a day and closes", () => {
    let closed = false;
    act(() =>
      useAppStore
        .getState()
        .setPendingUpdate(record({ resources: { version: "1.1.5", url: "https://x" } })),
    );
    render(<UpdateToast onClose={() => (closed = true)} />);
    fireEvent.click(screen.getByTitle("暂不更新"));
    expect(closed).toBe(true);
    expect(JSON.parse(localStorage.getItem("kelbo.updateSnoozedUntil") ?? "{}").version).toBe(
      "1.1.5",
    );
  });
});
