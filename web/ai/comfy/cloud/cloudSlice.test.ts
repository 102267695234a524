import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installCloudRig, type CloudRig } from "../../../tests/fakes/proxy/cloudRig";
import { readPool, writePool } from "../../catalogue/instancePool";
import { useAppStore } from "../../../canvas/model/appStore";
import { CLOUD_TIMING, installCloudSlice, resetCloudCacheForTests } from "./cloudSlice";

let rig: CloudRig;

// The page puts the cloud actions into the store at boot; these tests start from there.
installCloudSlice();
const snapshotCalls = () => rig.adl.state.calls.filter((c) => c.path.endsWith("/snapshot")).length;

beforeEach(() => {
  rig = installCloudRig({ adl: true });
  resetCloudCacheForTests();
  CLOUD_TIMING.powerSettleMs = 10;
  useAppStore.setState({
    cloudInstances: null,
    cloudBalance: null,
    cloudError: "",
    instancePool: [],
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__KELBO_BACKEND_BASE__;
});

describe("cloud slice", () => {
  it("looks a running machine's address up once; a failed lookup stays until it has been seen stopped", async () => {
    rig.adl.state.pro = [
      { uuid: "d1", status: "running" },
      { uuid: "d2", status: "running" },
    ];
    rig.adl.state.snapshots.d1 = { service_6006_domain: "d1.seetacloud.com" };
    const fetch = () => useAppStore.getState().fetchCloudInstances();
    await fetch();
    rig.adl.state.snapshots.d2 = { service_6006_domain: "d2.seetacloud.com" };
    await fetch();
    const at = () => useAppStore.getState().cloudInstances!.map((i) => i.baseUrl);
    expect(at()).toEqual(["https://d1.seetacloud.com", null]);
    expect(snapshotCalls()).toBe(2);
    rig.adl.state.pro[1].status = "shutdown";
    await fetch();
    rig.adl.state.pro[1].status = "running";
    await fetch();
    expect(at()).toEqual(["https://d1.seetacloud.com", "https://d2.seetacloud.com"]);
    expect(useAppStore.getState().cloudBalance).toEqual({ assets: 123.456, voucher: 0 });
  });

  it("machines that stopped or vanished leave the pool; other hosts' stay", async () => {
    writePool([
      {
        providerId: "autodl-cloud",
        instanceId: "d1",
        name: "",
        baseUrl: "https://d1.seetacloud.com",
      },
      {
        providerId: "autodl-cloud",
        instanceId: "gone",
        name: "",
        baseUrl: "https://g.seetacloud.com",
      },
      {
        providerId: "xinggongyun",
        instanceId: "x1",
        name: "",
        baseUrl: "https://x1.xiangongyun.com",
      },
    ]);
    rig.adl.state.pro = [{ uuid: "d1", status: "shutdown" }];
    await useAppStore.getState().fetchCloudInstances();
    expect(readPool().map((p) => p.instanceId)).toEqual(["x1"]);
    expect(useAppStore.getState().instancePool.map((p) => p.instanceId)).toEqual(["x1"]);
  });

  it("a failed list keeps its text; a failed switch shows its own", async () => {
    Object.assign(rig.adl.state, { failPro: 500, failApp: 500 });
    await useAppStore.getState().fetchCloudInstances();
    expect(useAppStore.getState().cloudError).toBe("实例列表拉取失败（HTTP 500）");
    await useAppStore.getState().toggleCloudInstance("nope", true);
    expect(useAppStore.getState().cloudError).toMatch(/AutoDL/);
    expect(useAppStore.getState().cloudBusyId).toBeNull();
  });

  it("without a token everything is cleared and nothing is asked", async () => {
    installCloudRig({});
    useAppStore.setState({ cloudInstances: [], cloudError: "x" });
    await useAppStore.getState().fetchCloudInstances();
    const s = useAppStore.getState();
    expect([s.cloudInstances, s.cloudBalance, s.cloudError]).toEqual([null, null, ""]);
  });
});
