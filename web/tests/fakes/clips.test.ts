// @vitest-environment node
// The video provider behind the fake server's proxy and the clip it points at: a real MP4.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeMakerServer, type FakeMakerServer } from "./fakeServer";
import { probeClip } from "./videoClip";

let maker: FakeMakerServer;
beforeAll(async () => {
  maker = await startFakeMakerServer();
});
afterAll(async () => {
  await maker.close();
});

const call = (path: string, init: RequestInit = {}) =>
  fetch(`${maker.base}/api/v1/proxy/shotvid${path}`, {
    ...init,
    headers: { Authorization: "Bearer sk-shotvid-1", "Content-Type": "application/json" },
  }).then(async (r) => ({ status: r.status, json: await r.json() }));

describe("the clip video provider", () => {
  it("answers a task whose result is an MP4 of the configured length on the same server", async () => {
    (maker.state.clips as { seconds: number }).seconds = 3;
    const submitted = await call("/videos", { method: "POST", body: "{}" });
    const task = submitted.json.data.task_id;
    const polled = await call(`/videos/${task}`);
    expect(polled.json.data.status).toBe("succeeded");
    const url = polled.json.data.video_url as string;
    expect(url).toBe(`${maker.base}/files/clips/${task}.mp4`);
    const res = await fetch(url);
    expect(res.headers.get("content-type")).toBe("video/mp4");
    const bytes = new Uint8Array(await res.arrayBuffer());
    expect(new TextDecoder().decode(bytes.slice(4, 8))).toBe("ftyp");
    expect(await probeClip(bytes)).toBeCloseTo(3, 1);
  }, 30_000);

  it("refuses a call without a key, as a provider does", async () => {
    const res = await fetch(`${maker.base}/api/v1/proxy/shotvid/videos`, { method: "POST" });
    expect(res.status).toBe(401);
  });
});
