import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { RunningHubPanel } from "./RunningHubPanel";
import { resetProviderKeysForTests, writeProviderRecord } from "../catalogue/providerKeys";
import { useAppStore } from "../../canvas/model/appStore";
import { installHostedRig, restoreRig, type HostedRig } from "../../tests/fakes/proxy/hostedRig";
import { rhOk, runningHubFake, type RunningHubFake } from "../../tests/fakes/proxy/runninghub";

const KEY = "b".repeat(32);
let rig: HostedRig;
let rh: RunningHubFake;

beforeEach(() => {
  resetProviderKeysForTests(false);
  rh = runningHubFake(KEY);
  rig = installHostedRig({ runninghub: rh.handle });
});
afterEach(() => restoreRig());

describe("RunningHub panel", () => {
  it("without a key sends nothing and leads to the settings", () => {
    const onClose = vi.fn();
    const open = vi.spyOn(useAppStore.getState(), "openProviderSettings");
    render(<RunningHubPanel onClose={onClose} />);
    expect(screen.getByText("尚未配置 RunningHub API Key")).toBeInTheDocument();
    fireEvent.click(screen.getByText("去设置填写"));
    expect(onClose).toHaveBeenCalled();
    expect(useAppStore.getState().providerDeepLink).toBe("runninghub");
    expect(rh.calls).toHaveLength(0);
    expect(rig.router.requests).toHaveLength(0);
    open.mockRestore();
  });

  it("shows the balance, and the failure text after a refused query", async () => {
    writeProviderRecord("runninghub", { apiKey: KEY });
    rh.script("POST", "/accountStatus", [
      rhOk({ remainCoins: 8 }),
      { body: { code: 412, msg: "APIKEY_INVALID" } },
    ]);
    const { container } = render(<RunningHubPanel onClose={() => {}} />);
    expect(await screen.findByText("¥8.00")).toBeInTheDocument();
    fireEvent.click(container.ownerDocument.querySelector(".cp-iconbtn[title='刷新余额']")!);
    expect(await screen.findByText("RunningHub API Key 无效：APIKEY_INVALID")).toBeInTheDocument();
    expect(container.ownerDocument.querySelector(".rh-panel-balance")!.textContent).toBe(
      "点击下方按钮到官网查看",
    );
    expect(rh.calls[0].json).toEqual({ apikey: KEY });
  });
});
