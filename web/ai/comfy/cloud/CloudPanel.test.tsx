import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useAppStore } from "../../../canvas/model/appStore";
import { CLOUD_TIMING, installCloudSlice, resetCloudCacheForTests } from "./cloudSlice";
import { readPool, writePool } from "../../catalogue/instancePool";
import { COMFY_BASE, installCloudRig, type CloudRig } from "../../../tests/fakes/proxy/cloudRig";
import { CloudOverlay } from "./CloudPanel";
import {
  CLOUD_PANEL_TIMING,
  defaultInstanceName,
  readGrabLimit,
  resetCreationStoreForTests,
  useCreationStore,
  waitedText,
} from "./creationStore";

let rig: CloudRig;

// The page puts the cloud actions into the store at boot; these tests start from there.
installCloudSlice();

function reset(tokens?: { xgy?: boolean; adl?: boolean }) {
  rig = installCloudRig(tokens);
  resetCloudCacheForTests();
  resetCreationStoreForTests();
  useAppStore.setState({
    cloudPanelOpen: false,
    cloudInstances: null,
    cloudBalance: null,
    cloudError: "",
    cloudBusyId: null,
    instancePool: [],
  });
}

beforeEach(() => {
  reset();
  CLOUD_PANEL_TIMING.refreshMs = 10000;
  CLOUD_PANEL_TIMING.powerSettleMs = 30;
  CLOUD_TIMING.powerSettleMs = 30;
});
afterEach(() => {
  cleanup();
  rendered = false;
  resetCreationStoreForTests();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__KELBO_BACKEND_BASE__;
  delete window.__KELBO_CLOUD_HOSTS__;
});

let rendered = false;
const open = async () => {
  if (!rendered) render(<CloudOverlay />);
  rendered = true;
  act(() => useAppStore.getState().setCloudPanelOpen(true));
  await screen.findByText("云端实例");
};
const close = () => act(() => useAppStore.getState().setCloudPanelOpen(false));
const row = (id: string) => document.querySelector(`.cp-row[data-id="${id}"]`) as HTMLElement;
const listCalls = (route: string) =>
  rig.router.requests.filter((r) => r.provider === route && r.path.endsWith("/list")).length;
const xgyListings = () => rig.xgy.state.calls.filter((c) => c.path === "/open/instances").length;

describe("pool and automatic adding", () => {
  it("adds a lone running machine with a known address and probes it; taken out it stays out until seen off", async () => {
    reset({ xgy: true });
    rig.xgy.state.instances = [{ id: "x1", name: "甲", status: "running", url: COMFY_BASE }];
    await open();
    await waitFor(() => expect(readPool().map((p) => p.instanceId)).toEqual(["x1"]));
    await waitFor(() => expect(rig.comfyCalls).toContain("GET /system_stats"));
    await screen.findByText("ComfyUI 可直连，可以用来生成");

    fireEvent.click(within(row("x1")).getByText("生成中"));
    expect(readPool()).toEqual([]);
    expect(JSON.parse(localStorage.getItem("varneAutoPoolOff")!)).toEqual(["xinggongyun:x1"]);
    close();
    await open();
    await waitFor(() => expect(xgyListings()).toBe(2));
    await screen.findByText("设为生成实例");
    expect(readPool()).toEqual([]);

    // seen switched off, the mark goes; once running again it may be added
    rig.xgy.state.instances[0].status = "stopped";
    close();
    await open();
    await waitFor(() => expect(localStorage.getItem("varneAutoPoolOff")).toBe("[]"));
    rig.xgy.state.instances[0].status = "running";
    close();
    await open();
    await waitFor(() => expect(readPool().map((p) => p.instanceId)).toEqual(["x1"]));
  });

  it("two running machines: nothing is added", async () => {
    reset({ adl: true });
    rig.adl.state.pro = [
      { uuid: "d1", status: "running" },
      { uuid: "d2", status: "running" },
    ];
    rig.adl.state.snapshots = {
      d1: { service_6006_domain: "d1.seetacloud.com" },
      d2: { service_6006_domain: "d2.seetacloud.com" },
    };
    await open();
    await waitFor(() => expect(row("d2")).toBeTruthy());
    expect(readPool()).toEqual([]);
  });

  it("the pool pop-up shows both hosts with their balances", async () => {
    rig.adl.state.wallet = { assets: 123456, voucher_balance: 5000 };
    rig.adl.state.pro = [{ uuid: "d1", status: "running", name: "乙" }];
    rig.adl.state.snapshots.d1 = { service_6006_domain: "d1.seetacloud.com" };
    writePool([
      {
        providerId: "xinggongyun",
        instanceId: "x9",
        name: "甲",
        baseUrl: "https://x9.xiangongyun.com",
      },
      {
        providerId: "autodl-cloud",
        instanceId: "d1",
        name: "乙",
        baseUrl: "https://d1.seetacloud.com",
      },
    ]);
    useAppStore.setState({ instancePool: readPool() });
    rig.xgy.state.instances = [{ id: "x9", status: "running", url: "https://x9.xiangongyun.com" }];
    await open();
    const pop = document.querySelector(".cp-pool-pop") as HTMLElement;
    expect(screen.getByText("弹性部署 ×2")).toBeTruthy();
    await waitFor(() =>
      expect([...pop.querySelectorAll(".cp-pool-platrow")].map((r) => r.textContent)).toEqual([
        "仙宫云¥88.50充值",
        "AutoDL 云端¥123.46充值官网",
      ]),
    );
    // AutoDL shows first (the pool's first machine decides the view otherwise)
    expect(document.querySelector(".cp-nav-item.on")!.textContent).toContain("仙宫云");
    fireEvent.click(
      within(document.querySelector(".cp-nav") as HTMLElement).getByText("AutoDL 云端"),
    );
    expect(screen.getByText(/余额 ¥123.46/).textContent).toContain("代金券 ¥5.00");
  });
});

describe("AutoDL refresh and power", () => {
  it("refreshes every interval only while an instance runs; a switch reloads after the settle wait", async () => {
    reset({ adl: true });
    CLOUD_PANEL_TIMING.refreshMs = 60;
    CLOUD_TIMING.powerSettleMs = 200;
    rig.adl.state.pro = [{ uuid: "d1", status: "shutdown" }];
    await open();
    await screen.findByText("开机");
    const first = listCalls("autodl-api");
    await new Promise((r) => setTimeout(r, 300));
    expect(listCalls("autodl-api")).toBe(first);

    fireEvent.click(screen.getByText("开机"));
    await screen.findByText("处理中…");
    await waitFor(() => expect(rig.adl.state.powered).toHaveLength(1));
    await screen.findByText("关机");
    // Read off the calls' order and spacing, not off a moment inside the settle wait.
    const calls = rig.router.requests.filter((r) => r.provider === "autodl-api");
    const power = calls.findIndex((r) => r.path.endsWith("/power_on"));
    const reload = calls.findIndex((r, i) => i > power && r.path.endsWith("/list"));
    expect(calls.slice(0, power).filter((r) => r.path.endsWith("/list"))).toHaveLength(first);
    expect(reload).toBeGreaterThan(power);
    // A timer may fire within a millisecond of its time by the page's clock.
    expect(calls[reload].at - calls[power].at).toBeGreaterThanOrEqual(
      CLOUD_TIMING.powerSettleMs - 2,
    );
    await waitFor(() => expect(listCalls("autodl-api")).toBeGreaterThan(first + 2));
  });

  it("the empty token state leads to the settings", async () => {
    reset({});
    await open();
    fireEvent.click(screen.getByText("AutoDL 云端"));
    fireEvent.click(screen.getByText("去设置填写"));
    expect(useAppStore.getState().cloudPanelOpen).toBe(false);
    expect(useAppStore.getState().providerDeepLink).toBe("autodl-cloud");
  });
});

describe("Xiangongyun creation and destruction", () => {
  beforeEach(() => reset({ xgy: true }));

  // The order is read off the store at the moment the pool empties, so the test does not depend on
  // reaching a line before the settle wait ends, however short or long that wait is.
  it.each([0, 30])(
    "destroy asks first and leaves the pool before the list reloads (settle %i ms)",
    async (settleMs) => {
      CLOUD_PANEL_TIMING.powerSettleMs = settleMs;
      rig.xgy.state.instances = [{ id: "x1", name: "甲", status: "running", url: COMFY_BASE }];
      await open();
      await waitFor(() => expect(readPool()).toHaveLength(1));
      fireEvent.click(within(row("x1")).getByTitle("更多操作"));
      fireEvent.click(screen.getByText("销毁"));
      expect(screen.getByText(/实例内数据将被清除/)).toBeTruthy();
      expect(rig.xgy.state.destroyed).toEqual([]);
      const before = xgyListings();
      let listingsWhenLeft: number | null = null;
      const stop = useAppStore.subscribe((s) => {
        if (listingsWhenLeft === null && s.instancePool.length === 0)
          listingsWhenLeft = xgyListings();
      });
      try {
        fireEvent.click(document.querySelector(".ui-confirm-box .ui-btn-danger")!);
        await waitFor(() => expect(rig.xgy.state.destroyed).toEqual(["x1"]));
        await waitFor(() => expect(readPool()).toEqual([]));
        await waitFor(() => expect(xgyListings()).toBe(before + 1), {
          timeout: settleMs + 5000,
        });
      } finally {
        stop();
      }
      expect(listingsWhenLeft).toBe(before);
    },
  );

  it("choosing A, B, C then unchoosing B leaves A #1, C #2; 立即创建 needs stock of the first", async () => {
    rig.xgy.state.gpus = [
      { gpu_model: "A", available: 0 },
      { gpu_model: "B", available: 2 },
      { gpu_model: "C", available: 1 },
    ];
    await open();
    fireEvent.click(screen.getByText("新建实例"));
    await screen.findByText("可用 2");
    for (const m of ["A", "B", "C", "B"])
      fireEvent.click(document.querySelector(`.cp-gpu-row[data-model="${m}"]`)!);
    const orders = [...document.querySelectorAll(".cp-gpu-row.on")].map(
      (r) => `${r.getAttribute("data-model")}${r.querySelector(".cp-gpu-order")!.textContent}`,
    );
    expect(orders).toEqual(["A#1", "C#2"]);
    expect((screen.getByText("立即创建") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText("排队抢机") as HTMLButtonElement).disabled).toBe(false);
  });

  it("a grab goes on after the panel closes and is stopped from the reopened panel", async () => {
    rig.xgy.state.gpus = [{ gpu_model: "A", available: 1, fromPass: 1000000 }];
    await open();
    fireEvent.click(screen.getByText("新建实例"));
    await screen.findByText("无货");
    fireEvent.click(document.querySelector('.cp-gpu-row[data-model="A"]')!);
    fireEvent.click(screen.getByText("排队抢机"));
    await screen.findByText(/抢机中/);
    close();
    const passes = rig.xgy.state.gpuPasses;
    await waitFor(() => expect(rig.xgy.state.gpuPasses).toBeGreaterThan(passes + 1));
    await open();
    expect(screen.getByText(/抢机中 · 已等待 00:0\d \/ 上限 30 分钟/)).toBeTruthy();
    fireEvent.click(screen.getByText("停止"));
    await screen.findByText("已停止抢机");
    expect(useCreationStore.getState().creating).toBe(false);
    expect(rig.xgy.state.deploys).toEqual([]);
  });

  it("stop during the deployment wait leaves the new instance out of the pool and reloads the list", async () => {
    rig.xgy.state.gpus = [{ gpu_model: "A", available: 1 }];
    rig.xgy.state.newInstanceUrl = COMFY_BASE;
    rig.xgy.state.bootStates = [{ status: "deploying", progress: 35 }];
    await open();
    fireEvent.click(screen.getByText("新建实例"));
    await screen.findByText("可用 1");
    fireEvent.click(document.querySelector('.cp-gpu-row[data-model="A"]')!);
    fireEvent.click(screen.getByText("立即创建"));
    await screen.findByText("部署中 35%");
    const before = xgyListings();
    fireEvent.click(screen.getByText("停止"));
    await screen.findByText("已停止");
    await waitFor(() => expect(xgyListings()).toBe(before + 1));
    expect(readPool()).toEqual([]);
  });

  it("create now deploys, waits, joins the pool and probes", async () => {
    rig.xgy.state.gpus = [{ gpu_model: "A", available: 1 }];
    rig.xgy.state.newInstanceUrl = COMFY_BASE;
    rig.xgy.state.bootStates = [{ status: "running" }];
    await open();
    fireEvent.click(screen.getByText("新建实例"));
    await screen.findByText("可用 1");
    fireEvent.click(document.querySelector('.cp-gpu-row[data-model="A"]')!);
    fireEvent.click(screen.getByText("立即创建"));
    await screen.findByText("实例已就绪，已加入生成池", undefined, { timeout: 5000 });
    expect(readPool().map((p) => p.baseUrl)).toEqual([COMFY_BASE]);
    expect(rig.xgy.state.deploys).toHaveLength(1);
    await waitFor(() => expect(rig.comfyCalls).toContain("GET /system_stats"));
  });
});

describe("creation helpers", () => {
  it.each([
    [0, "00:00"],
    [65000, "01:05"],
    [75 * 60000 + 10000, "75:10"],
  ])("waited %d ms reads %s", (ms, text) => expect(waitedText(ms)).toBe(text));

  it.each([
    ["45", 30],
    ["60", 60],
    [null, 30],
  ])("stored grab limit %s reads %d", (stored, want) => {
    if (stored === null) localStorage.removeItem("kelbo:xgGrabLimitMin");
    else localStorage.setItem("kelbo:xgGrabLimitMin", stored);
    expect(readGrabLimit()).toBe(want);
  });

  it("default name", () => {
    expect(defaultInstanceName(new Date(2026, 0, 1, 9, 5))).toBe("Kelbo-09:05");
  });
});
