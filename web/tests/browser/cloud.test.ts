// The cloud panel in Chromium against the fake maker's proxy with both cloud hosts behind it,
// whose instances are ComfyUI fakes on 127.0.0.1 reached directly with CORS.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serveHarness } from "./harnessSite";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import type { ProxyFakeState } from "../fakes/routes/proxy";
import { createProxyRouter } from "../fakes/proxy/proxyRouter";
import { xgyFake } from "../fakes/proxy/xinggongyun";
import { autodlCloudFake } from "../fakes/proxy/autodlCloud";
import { startComfyFake, type ComfyFake } from "../fakes/comfyFake";

// the page is on another origin: its instances are started as --enable-cors-header "*" does
const PAGE_ALLOWED = { cors: "*" };

let maker: FakeMakerServer;
let machines: ComfyFake[] = [];

beforeAll(async () => {
  maker = await startFakeMakerServer();
  machines = [
    await startComfyFake("老机器", PAGE_ALLOWED),
    await startComfyFake("新机器", PAGE_ALLOWED),
  ];
}, 120000);
afterAll(async () => {
  await maker?.close().catch(() => {});
  await Promise.all(machines.map((m) => m.close()));
});
const harness = serveHarness("cloudHarness", {
  initScript: () =>
    `window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};
     window.__KELBO_CLOUD_HOSTS__ = ${JSON.stringify(machines.map((m) => m.base))};`,
});

describe("the cloud panel in Chromium", () => {
  it("adds and probes the lone running machine, then grabs a new one that joins the pool ready", async () => {
    const [old, fresh] = machines;
    const xgy = xgyFake({
      instances: [
        { id: "x1", name: "老机器", status: "running", url: old.base },
        { id: "x2", name: "关着的", status: "stopped" },
      ],
      gpus: [
        {
          gpu_model: "4090",
          name: "RTX 4090",
          gpu_memory: 24,
          price_per_hour: 1.98,
          available: 2,
          fromPass: 3,
        },
      ],
      newInstanceUrl: fresh.base,
    });
    const adl = autodlCloudFake({ pro: [{ uuid: "d1", name: "乙", status: "shutdown" }] });
    (maker.state.proxy as unknown as ProxyFakeState).router = createProxyRouter({
      xinggongyun: xgy.handle,
      "autodl-api": adl.api,
      "autodl-app": adl.app,
    });
    const page = await harness.context.newPage();
    await page.goto(harness.url());
    await page.waitForSelector("#root[data-ready='1']", { state: "attached" });
    await page.evaluate(
      ([a, b]) => {
        window.__cloud.setKeys({ xinggongyun: a, "autodl-cloud": b });
        window.__cloud.open(true);
      },
      [xgy.state.token, adl.state.token],
    );

    // the first provider with a key is shown first; the pool was empty at opening
    await page.click(".cp-nav-item:has-text('仙宫云')");
    await page.waitForSelector(".cp-row[data-id='x1'] .cp-probe.ok");
    expect(await page.evaluate(() => window.__cloud.pool().map((p) => p.instanceId))).toEqual([
      "x1",
    ]);
    expect(old.requests.some((r) => r.path === "/system_stats")).toBe(true);
    expect(await page.textContent(".cp-pool")).toContain("弹性部署 ×1");
    expect(await page.textContent(".cp-nav")).toContain("1 台运行中");

    await page.click(".cp-xgbar button");
    await page.waitForSelector(".cp-gpu-row[data-model='4090']");
    expect(await page.textContent(".cp-gpu-row[data-model='4090'] .cp-gpu-stock")).toBe("无货");
    await page.click(".cp-gpu-row[data-model='4090']");
    expect(await page.isDisabled("text=立即创建")).toBe(true);
    await page.click("text=排队抢机");
    await page.waitForFunction(
      () => document.querySelector(".cp-grab.ok")?.textContent === "实例已就绪，已加入生成池",
      undefined,
      { timeout: 30000 },
    );
    expect(xgy.state.deploys).toHaveLength(1);
    expect(xgy.state.gpuPasses).toBeGreaterThanOrEqual(3);
    const pool = await page.evaluate(() => window.__cloud.pool());
    expect(pool.map((p) => p.baseUrl)).toEqual([old.base, fresh.base]);
    await page.waitForSelector(".cp-row[data-id='xgy1new'] .cp-probe.ok");
    expect(fresh.requests.some((r) => r.path === "/system_stats")).toBe(true);
    await page.close();
  }, 90000);
});
