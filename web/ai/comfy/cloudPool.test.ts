import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installCloudRig, type CloudRig } from "../../tests/fakes/proxy/cloudRig";
import { writePool } from "../catalogue/instancePool";
import { resolvePool } from "./poolRunner";

let rig: CloudRig;
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__KELBO_BACKEND_BASE__;
});

const xgyOff = { id: "x1", name: "一号", status: "stopped" };
const xgyOn = { id: "x2", name: "二号", status: "running", url: "https://x2.xiangongyun.com" };

describe("pool resolution", () => {
  beforeEach(() => {
    rig = installCloudRig();
    rig.adl.state.pro = [
      { uuid: "d0", status: "shutdown" },
      { uuid: "d1", name: "甲", status: "running" },
    ];
    rig.adl.state.snapshots.d1 = { service_6006_domain: "d1.seetacloud.com" };
  });

  it("a stored pool is used as stored, without asking a host", async () => {
    const pool = [
      { providerId: "autodl-cloud", instanceId: "s", name: "s", baseUrl: "https://s.autodl.com" },
    ];
    writePool(pool);
    expect(await resolvePool()).toEqual(pool);
    expect(rig.router.requests).toHaveLength(0);
  });

  it("the first running Xiangongyun instance", async () => {
    rig.xgy.state.instances = [xgyOff, xgyOn];
    expect(await resolvePool()).toEqual([
      {
        providerId: "xinggongyun",
        instanceId: "x2",
        name: "二号",
        baseUrl: "https://x2.xiangongyun.com",
      },
    ]);
    expect(localStorage.getItem("varneActiveInstance")).toBeNull();
  });

  it("all Xiangongyun instances off fails without looking at AutoDL", async () => {
    rig.xgy.state.instances = [xgyOff];
    await expect(resolvePool()).rejects.toThrow("仙宫云实例都处于关机状态");
    expect(rig.router.requests.some((r) => r.provider.startsWith("autodl"))).toBe(false);
  });

  it("no Xiangongyun instance: the AutoDL snapshot's address", async () => {
    expect(await resolvePool()).toEqual([
      {
        providerId: "autodl-cloud",
        instanceId: "d1",
        name: "甲",
        baseUrl: "https://d1.seetacloud.com",
      },
    ]);
  });

  it("AutoDL all off", async () => {
    rig.adl.state.pro = [{ uuid: "d0", status: "shutdown" }];
    await expect(resolvePool()).rejects.toThrow("AutoDL 实例都处于关机状态");
  });

  it("a failing listing fails the run", async () => {
    rig.xgy.state.denyStatus = 500;
    await expect(resolvePool()).rejects.toThrow("实例列表拉取失败（HTTP 500）");
  });
});

it("nothing configured", async () => {
  installCloudRig({});
  await expect(resolvePool()).rejects.toThrow("没有可用的云端实例");
});
