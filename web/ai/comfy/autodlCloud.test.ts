import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installCloudRig, type CloudRig } from "../../tests/fakes/proxy/cloudRig";
import { resetProviderKeysForTests } from "../catalogue/providerKeys";
import {
  autodlServiceUrl,
  getAutodlBalance,
  listAutodlInstances,
  normalizeAutoDlInstance,
  serviceAddressOf,
  setAutodlPower,
} from "./autodlCloud";

let rig: CloudRig;
beforeEach(() => {
  rig = installCloudRig();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__KELBO_BACKEND_BASE__;
});

describe("AutoDL records", () => {
  it.each([
    [{ uuid: "u1", status: "shutdown" }, "off", ""],
    [{ instanceId: "u2", instanceStatus: "running", instanceName: "甲" }, "running", "甲"],
    [{ instance_id: "u3", instance_status: "starting", machine_alias: "乙" }, "unknown", "乙"],
    [{ id: "u4", status: "power_off" }, "off", ""],
  ])("%j is %s", (record, status, name) => {
    const i = normalizeAutoDlInstance(record, "pro")!;
    expect([i.status, i.name]).toEqual([status, name]);
  });

  it("spec joins the GPU and the application name", () => {
    expect(
      normalizeAutoDlInstance(
        { uuid: "u", gpuName: "RTX 4090", cg_application_info: { application_name: "ComfyUI" } },
        "app",
      ),
    ).toMatchObject({ spec: "RTX 4090 · ComfyUI", via: "app" });
    expect(normalizeAutoDlInstance({ name: "no id" }, "pro")).toBeNull();
  });

  it.each([
    [
      { service_8080_domain: "a.seetacloud.com", service_6006_domain: "b.seetacloud.com" },
      "https://b.seetacloud.com",
    ],
    [
      { service_8888_domain: "c.seetacloud.com:8443", service_8080_domain: "d.seetacloud.com" },
      "https://d.seetacloud.com",
    ],
    [
      { service_6006_domain: "", service_7000_domain: "https://e.autodl.com/" },
      "https://e.autodl.com",
    ],
    [{ service_6006_domain: "http://f.seetacloud.com" }, null],
    [{ service_6006_domain: "evil.example.com" }, null],
    [{ other: "x" }, null],
  ])("service address of %j", (snapshot, want) => {
    expect(serviceAddressOf(snapshot)).toBe(want);
  });
});

describe("AutoDL requests", () => {
  it.each([
    ["both lists", null, null, ["p1", "shared", "a1"], "app"],
    ["container list failing", 500, null, ["shared", "a1"], "app"],
    ["application list failing", null, 502, ["p1", "shared"], "pro"],
  ])("merges %s", async (_, failPro, failApp, ids, sharedVia) => {
    Object.assign(rig.adl.state, {
      pro: [
        { uuid: "p1", status: "running" },
        { uuid: "shared", status: "shutdown" },
      ],
      app: [
        { uuid: "shared", status: "running" },
        { uuid: "a1", status: "running" },
      ],
      failPro,
      failApp,
    });
    const list = await listAutodlInstances();
    expect(list.map((i) => i.id)).toEqual(ids);
    expect(list.find((i) => i.id === "shared")!.via).toBe(sharedVia);
  });

  it("both lists failing gives the container list's failure", async () => {
    Object.assign(rig.adl.state, { failPro: 500, failApp: 503 });
    await expect(listAutodlInstances()).rejects.toThrow("实例列表拉取失败（HTTP 500）");
  });

  it("without a token nothing is sent", async () => {
    resetProviderKeysForTests(false);
    localStorage.removeItem("varneProviders");
    await expect(listAutodlInstances()).rejects.toThrow("未配置 AutoDL 开发者 Token");
    expect(rig.router.requests).toHaveLength(0);
  });

  it.each([
    [
      { assets: 123456, voucher_balance: 0 },
      { assets: 123.456, voucher: 0 },
    ],
    [
      { assets: "5000", voucher_balance: 2500 },
      { assets: 5, voucher: 2.5 },
    ],
    [{ assets: "x" }, { assets: null, voucher: null }],
  ])("wallet %j", async (wallet, want) => {
    rig.adl.state.wallet = wallet;
    expect(await getAutodlBalance()).toEqual(want);
  });

  it("the token goes raw; power goes to the instance's own route; snapshot gives the address", async () => {
    rig.adl.state.app = [{ uuid: "a1", status: "shutdown", name: "应用" }];
    rig.adl.state.snapshots.a1 = { service_6006_domain: "a1.seetacloud.com" };
    await setAutodlPower("a1", true, "app");
    expect(rig.adl.state.powered).toEqual([{ id: "a1", on: true, route: "autodl-app" }]);
    expect(rig.router.requests[0].authorization).toBe(rig.adl.state.token);
    expect(await autodlServiceUrl({ id: "a1", name: "应用", via: "app" })).toBe(
      "https://a1.seetacloud.com",
    );
    await expect(autodlServiceUrl({ id: "zz", name: "", via: "app" })).rejects.toThrow(
      "实例「zz」没有公网服务地址",
    );
  });

  it("a refused code is mapped", async () => {
    await expect(setAutodlPower("missing", false)).rejects.toThrow(/AutoDL/);
  });
});
