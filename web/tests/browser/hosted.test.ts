import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { serveHarness } from "./harnessSite";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import type { ProxyFakeState } from "../fakes/routes/proxy";
import { createProxyRouter } from "../fakes/proxy/proxyRouter";
import { apimartFake } from "../fakes/proxy/apimart";
import { runningHubFake, rhOk, RH_DIRECT_PREFIX } from "../fakes/proxy/runninghub";
import { startHttpFront, type HttpFront } from "../fakes/proxy/httpFront";

let maker: FakeMakerServer;
let front: HttpFront | undefined;
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const MART_KEY = "sk-mart-browser-0001";
const RH_KEY = "c".repeat(32);

beforeAll(async () => {
  maker = await startFakeMakerServer();
});
afterAll(async () => {
  await maker?.close().catch(() => {});
  await front?.close().catch(() => {});
});
const harness = serveHarness("hostedHarness", {
  initScript: () => `window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};`,
});

async function openHarness() {
  const page = await harness.context.newPage();
  await page.goto(harness.url());
  await page.waitForSelector("#root[data-ready='1']", { state: "attached" });
  return page;
}

describe("hosted image providers in Chromium", () => {
  it("uploads a blob: reference through the proxy to the gateway, then polls its task to the picture", async () => {
    const mart = apimartFake();
    mart.script("POST", "/images/generations", [{ body: { data: [{ task_id: "task-b1" }] } }]);
    mart.script("GET", "/tasks/x", [
      { body: { data: { status: "processing" } } },
      {
        body: {
          data: { status: "completed", result: { images: [{ url: "https://g.example/b1.png" }] } },
        },
      },
    ]);
    (maker.state.proxy as unknown as ProxyFakeState).router = createProxyRouter({
      apimart: mart.handle,
    });
    const page = await openHarness();
    const result = await page.evaluate((run) => window.__runImage(run), {
      model: {
        id: "gpt-image-1",
        provider: "apimart",
        mediaType: "image" as const,
        params: [{ key: "ref_image", maxCount: 2 }],
      },
      providers: [],
      keys: { apimart: MART_KEY },
      prompt: "灯塔",
      reference: PNG,
      referenceType: "image/png",
    });
    expect(result.error).toBeUndefined();
    expect(result.urls).toEqual(["https://g.example/b1.png"]);
    const upload = mart.callsTo(/^\/uploads\/images$/);
    expect(upload).toHaveLength(1);
    expect(upload[0].authorization).toBe(`Bearer ${MART_KEY}`);
    const file = upload[0].form!.get("file") as File;
    // the fake maker reads bodies as text, so the bytes are not compared here
    expect(file.name).toMatch(/^ref-\d+\.png$/);
    expect(file.type).toBe("image/png");
    expect(mart.callsTo(/^\/images/)[0].json.image_urls).toEqual([
      "https://apimart.example/up-1.png",
    ]);
    expect(mart.callsTo(/^\/tasks\/task-b1$/)).toHaveLength(2);
    expect(result.submitted).toEqual([
      {
        promptId: "task-b1",
        baseUrl: "",
        name: "APIMart",
        provider: "apimart",
        model: "gpt-image-1",
      },
    ]);
    await page.close();
  });

  it("runs a RunningHub model straight at RunningHub's origin: preflight, upload, poll and result", async () => {
    const rh = runningHubFake(RH_KEY);
    rh.statuses(rhOk("QUEUED"), rhOk("RUNNING"), rhOk("SUCCESS"));
    front = await startHttpFront(rh.direct);
    const page = await openHarness();
    const result = await page.evaluate((run) => window.__runImage(run), {
      model: {
        id: "rh-flux",
        provider: "runninghub",
        mediaType: "image" as const,
        workflowId: "20001",
        paramMapping: {
          prompt: { node: "6", field: "text" },
          ref_image: { node: "10", field: "image" },
        },
      },
      providers: [
        {
          id: "runninghub",
          name: "RunningHub",
          tag: "云端",
          mediaTypes: ["image"],
          baseUrl: `${front.base}${RH_DIRECT_PREFIX}`,
        },
      ],
      keys: { runninghub: RH_KEY },
      prompt: "雪山",
      reference: PNG,
      referenceType: "image/png",
    });
    expect(result.error).toBeUndefined();
    expect(result.urls).toEqual(["https://rh.example/out.png"]);
    expect(result.phases).toEqual(["uploading", "submitting", "running", "done"]);
    expect(
      front.preflights.some(
        (p) => p.path === `${RH_DIRECT_PREFIX}/create` && /content-type/i.test(p.headers ?? ""),
      ),
    ).toBe(true);
    expect(rh.callsTo(/^\/upload$/)).toHaveLength(1);
    expect(rh.callsTo(/^\/create$/)[0].json.nodeInfoList).toEqual([
      { nodeId: "6", fieldName: "text", fieldValue: "雪山" },
      {
        nodeId: "10",
        fieldName: "image",
        fieldValue: expect.stringMatching(/^api\/ref-\d+\.png$/),
      },
    ]);
    expect(rh.callsTo(/^\/status$/)).toHaveLength(3);
    expect(rh.calls.every((c) => c.authorization === null)).toBe(true);
    // nothing went through the maker's proxy
    expect(
      maker.requests.filter((r) => r.path.startsWith("/api/v1/proxy/runninghub")),
    ).toHaveLength(0);
    await page.close();
  });
});
