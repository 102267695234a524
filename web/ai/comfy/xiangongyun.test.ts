import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installCloudRig, testClock, type CloudRig } from "../../tests/fakes/proxy/cloudRig";
import {
  beginCreation,
  deployXgyInstance,
  getXgyBalance,
  grabInstance,
  listXgyGpus,
  listXgyInstances,
  normalizeXgyGpu,
  normalizeXgyInstance,
  waitInstanceRunning,
} from "./xiangongyun";

let rig: CloudRig;
beforeEach(() => {
  rig = installCloudRig();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__KELBO_BACKEND_BASE__;
});

describe("Xiangongyun records", () => {
  it.each([
    [{ id: "a1", state: "Booting" }, "running", "a1"],
    [{ instance_id: "a2", status: "stopped", remark: "备注" }, "off", "备注"],
    [{ instanceId: "a3", state: "creating", alias: "别名" }, "unknown", "别名"],
    [{ uuid: "a4", status: "Exited" }, "off", "a4"],
    [{ id: 7, status: "active" }, "running", "7"],
  ])("%j is %s named %s", (record, status, name) => {
    const i = normalizeXgyInstance(record)!;
    expect([i.status, i.name]).toEqual([status, name]);
  });

  it("drops a record without an id", () => {
    expect(normalizeXgyInstance({ name: "x" })).toBeNull();
  });

  it.each([
    [{ id: "ab1" }, "https://ab1-8188.container.xiangongyun.com"],
    [{ id: "ab1", url: "https://ab1.xiangongyun.com/" }, "https://ab1.xiangongyun.com"],
    [
      { id: "ab1", domain: "https://evil.example.com" },
      "https://ab1-8188.container.xiangongyun.com",
    ],
    [
      { id: "ab1", access_url: "http://ab1.xiangongyun.com" },
      "https://ab1-8188.container.xiangongyun.com",
    ],
    [{ id: "ab1", address: "ab1.example.com" }, "https://ab1-8188.container.xiangongyun.com"],
    [{ id: "../x" }, ""],
  ])("address of %j", (record, want) => {
    expect(normalizeXgyInstance(record)!.baseUrl).toBe(want);
  });

  it("GPU stock comes from data centre 1, else the record", () => {
    expect(
      normalizeXgyGpu({
        gpu_model: "4090",
        available: 9,
        data_centers: [
          { data_center_id: 2, available: 5 },
          { data_center_id: 1, available: 3 },
        ],
        gpu_memory: 24,
        price_per_hour: 1.98,
      }),
    ).toEqual({ model: "4090", name: "4090", available: 3, gpuMemory: 24, pricePerHour: 1.98 });
    expect(normalizeXgyGpu({ model: "A100", name: "A100 80G", available: 2 })!.available).toBe(2);
    expect(normalizeXgyGpu({ name: "none" })).toBeNull();
  });
});

describe("Xiangongyun requests", () => {
  it("lists and reads the balance; a bad token gives the settings hint", async () => {
    rig.xgy.state.instances.push({ id: "i1", status: "running" });
    expect((await listXgyInstances()).map((i) => i.id)).toEqual(["i1"]);
    expect(await getXgyBalance()).toBe(88.5);
    rig.xgy.state.denyStatus = 403;
    await expect(listXgyInstances()).rejects.toThrow(/设置 → 云端接口 → 仙宫云/);
    expect(await getXgyBalance()).toBeNull();
  });

  it.each([
    [
      "private refused, community made",
      [{ success: false, msg: "镜像不可用" }],
      ["private", "community"],
      null,
    ],
    [
      "both refused: the second refusal",
      [
        { success: false, msg: "私有镜像不存在" },
        { success: false, msg: "社区镜像已下架" },
      ],
      ["private", "community"],
      "社区镜像已下架",
    ],
    [
      "another refusal ends at once",
      [{ success: false, msg: "余额不足" }],
      ["private"],
      "余额不足",
    ],
  ])("deploy: %s", async (_, bodies, types, error) => {
    rig.xgy.state.deployReplies = [
      ...bodies.map((body) => ({ kind: "answer" as const, status: 200, body })),
      { kind: "ok" },
    ];
    const run = deployXgyInstance({ gpuModel: "4090", name: "n" });
    if (error) await expect(run).rejects.toThrow(error);
    else expect(await run).toMatch(/^xgy\d+new$/);
    expect(rig.xgy.state.deploys.map((d) => d.image_type)).toEqual(types);
  });

  it("a deploy without an id fails", async () => {
    rig.xgy.state.deployReplies = [
      { kind: "answer", status: 200, body: { success: true, data: {} } },
    ];
    await expect(deployXgyInstance({ gpuModel: "4090", name: "n" })).rejects.toThrow(
      "创建接口未返回实例 ID",
    );
  });

  it("a deploy whose answer is lost is found by the listing and never repeated", async () => {
    rig.xgy.state.instances.push({ id: "old", name: "Kelbo-10:00", status: "running" });
    rig.xgy.state.deployReplies = [{ kind: "dropAfterMade" }];
    const creation = await beginCreation("Kelbo-10:00");
    const id = await creation.deploy("4090");
    expect(id).toMatch(/new$/);
    expect(rig.xgy.state.deploys).toHaveLength(1);
  });

  it("after a 5xx that made nothing, the next deploy is preceded by a listing", async () => {
    rig.xgy.state.deployReplies = [{ kind: "answer", status: 502, body: {} }, { kind: "ok" }];
    const creation = await beginCreation("n");
    await expect(creation.deploy("4090")).rejects.toThrow("创建实例失败（HTTP 502）");
    const listingsBefore = rig.xgy.state.calls.filter((c) => c.path === "/open/instances").length;
    await creation.deploy("4090");
    const listings = rig.xgy.state.calls.filter((c) => c.path === "/open/instances").length;
    expect(listings).toBe(listingsBefore + 1);
    expect(rig.xgy.state.deploys).toHaveLength(2);
  });
});

const stock = (model: string, available: number, fromPass = 1) => ({
  gpu_model: model,
  available,
  fromPass,
});

describe("grab loop", () => {
  it("waits 500 ms a pass until stock shows, then makes the preferred model", async () => {
    rig.xgy.state.gpus = [stock("A", 1, 4), stock("C", 1, 4)];
    const clock = testClock();
    const statuses: number[] = [];
    const got = await grabInstance({
      models: ["A", "C"],
      name: "n",
      clock,
      onStatus: (s) => statuses.push(s.waitedMs),
    });
    expect(got.gpu.model).toBe("A");
    expect(clock.sleeps).toEqual([500, 500, 500]);
    expect(statuses).toEqual([0, 500, 1000]);
  });

  it("150 ms after a failed creation; at least 1000 ms after a rate limit, 150 still after a plain failure", async () => {
    rig.xgy.state.gpus = [stock("A", 1)];
    rig.xgy.state.deployReplies = [
      { kind: "answer", status: 200, body: { success: false, msg: "库存不足" } },
      { kind: "answer", status: 429, body: {} },
      { kind: "answer", status: 200, body: { success: false, msg: "库存不足" } },
      { kind: "ok" },
    ];
    const clock = testClock();
    await grabInstance({ models: ["A"], name: "n", clock });
    expect(clock.sleeps).toEqual([150, 1000, 150]);
  });

  it("passes without a creation wait at least 1000 ms once rate-limited", async () => {
    rig.xgy.state.gpus = [stock("A", 1)];
    rig.xgy.state.deployReplies = [{ kind: "answer", status: 429, body: {} }];
    const clock = testClock();
    const run = grabInstance({
      models: ["A"],
      name: "n",
      clock,
      timeoutMs: 2500,
      onStatus: () => void (rig.xgy.state.gpus = [stock("A", 0)]),
    });
    await expect(run).rejects.toThrow(/抢机到达 0 分钟上限：创建实例失败（HTTP 429）/);
    expect(clock.sleeps.slice(1).every((ms) => ms >= 1000)).toBe(true);
  });

  it("a 10-minute limit without stock ends with 所选机型一直无货", async () => {
    rig.xgy.state.gpus = [stock("A", 0)];
    const clock = testClock();
    await expect(
      grabInstance({ models: ["A"], name: "n", clock, timeoutMs: 600000 }),
    ).rejects.toThrow("抢机到达 10 分钟上限：所选机型一直无货");
    expect(clock.now()).toBe(600000);
  });

  it.each([["余额不足，请充值"], ["镜像不存在"], ["参数错误"], ["validate failed"]])(
    "fatal text %s ends at once",
    async (msg) => {
      rig.xgy.state.gpus = [stock("A", 1)];
      rig.xgy.state.deployReplies = [
        { kind: "answer", status: 200, body: { success: false, msg } },
      ];
      const clock = testClock();
      await expect(grabInstance({ models: ["A"], name: "n", clock })).rejects.toThrow(msg);
      expect(clock.sleeps).toEqual([]);
    },
  );

  it("a token refusal of the stock list ends at once; an empty choice fails first", async () => {
    rig.xgy.state.denyStatus = 401;
    const clock = testClock();
    await expect(grabInstance({ models: ["A"], name: "n", clock })).rejects.toThrow("令牌");
    await expect(grabInstance({ models: [], name: "n", clock })).rejects.toThrow("请先选择机型");
    expect(clock.sleeps).toEqual([]);
  });

  it("a dropped deploy answer: the listing finds the machine, one deploy counted", async () => {
    rig.xgy.state.gpus = [stock("A", 1, 3)];
    rig.xgy.state.deployReplies = [{ kind: "dropAfterMade" }];
    const got = await grabInstance({ models: ["A"], name: "Kelbo-12:00", clock: testClock() });
    expect(got.id).toMatch(/new$/);
    expect(rig.xgy.state.deploys).toHaveLength(1);
  });

  it("lists GPU models", async () => {
    rig.xgy.state.gpus = [stock("A", 2)];
    expect((await listXgyGpus())[0]).toMatchObject({ model: "A", available: 2 });
  });
});

describe("wait for running", () => {
  it.each([
    ["running", [{ status: "deploying", progress: 30 }, { status: "running" }], null, [30]],
    ["destroyed", [{ status: "destroying" }], "实例已被销毁，创建失败", []],
    [
      "shut down",
      [{ status: "Shutdown" }],
      "实例创建失败（当前状态：shutdown）——通常是库存被抢光，可重新抢机",
      [],
    ],
    [
      "frozen",
      [{ status: "deploying", progress: 10 }, { status: "freeze" }],
      "当前状态：freeze",
      [10],
    ],
  ])("%s", async (_, states, error, progress) => {
    rig.xgy.state.bootStates = states;
    const id = await deployXgyInstance({ gpuModel: "A", name: "n" });
    const clock = testClock();
    const seen: number[] = [];
    const run = waitInstanceRunning(id, { clock, onStatus: (i) => seen.push(i.progress) });
    if (error) await expect(run).rejects.toThrow(error);
    else expect((await run).status).toBe("running");
    expect(seen).toEqual(progress);
    expect(clock.sleeps.every((ms) => ms === 2000)).toBe(true);
  });

  it("times out after 10 minutes", async () => {
    rig.xgy.state.bootStates = [{ status: "deploying", progress: 5 }];
    const id = await deployXgyInstance({ gpuModel: "A", name: "n" });
    const clock = testClock();
    await expect(waitInstanceRunning(id, { clock })).rejects.toThrow(
      "实例启动超时（10 分钟仍未运行）——请到仙宫云控制台查看状态",
    );
    expect(clock.now()).toBe(600000);
  });
});
