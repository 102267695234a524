import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser } from "./browser";
import { createFakeDataService } from "../support/fakeDataService";
import { MemoryDisk } from "../support/memoryDisk";

// The fake data service behind the browser's own requests, as a phone page makes them through
// the relay's data path with its ticket.
let browser: Awaited<ReturnType<typeof launchBrowser>>;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => browser?.close());

describe("fake data service in the browser", () => {
  it("answers the page's relay requests from its disk, PUTs included", async () => {
    const disk = new MemoryDisk({ "/p/project.json": '{"id":"p1"}' });
    const service = createFakeDataService({
      disk,
      projects: [{ id: "p1", name: "项目", dir: "/p", updatedAt: 1 }],
    });
    const page = await browser.context.newPage();
    await page.route("http://phone.test/", (r) =>
      r.fulfill({ contentType: "text/html", body: "<!doctype html><title>phone</title>" }),
    );
    await page.route("http://phone.test/relay/data/**", service.routeHandler("/relay/data"));
    await page.goto("http://phone.test/");
    const seen = await page.evaluate(async () => {
      const at = (path: string) => `/relay/data${path}${path.includes("?") ? "&" : "?"}ticket=t1`;
      const list = await (await fetch(at("/v1/projects"))).json();
      const read = await (await fetch(at("/v1/projects/p1/file?path=project.json"))).text();
      const put = await fetch(at("/v1/projects/p1/file?path=canvases%2Fc.json"), {
        method: "PUT",
        body: '{"画布":1}',
      });
      return { list, read, put: put.status };
    });
    expect(seen).toEqual({
      list: { projects: [{ id: "p1", name: "项目", updatedAt: 1 }] },
      read: '{"id":"p1"}',
      put: 204,
    });
    expect(disk.text("/p/canvases/c.json")).toBe('{"画布":1}');
    await page.close();
  });
});
