// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { checkAppVersion } from "./checkVersion";

afterEach(() => vi.unstubAllGlobals());

describe("checkAppVersion failures", () => {
  it.each<[string, () => Promise<Response>, string]>([
    [
      "a refused connection",
      () => Promise.reject(new TypeError("Failed to fetch")),
      "连不上版本服务（https://api.kelbo.app）：Failed to fetch",
    ],
    ["the server's msg", async () => Response.json({ code: 3, msg: "通道维护中" }), "通道维护中"],
    [
      "a body that is not JSON",
      async () => new Response("<html>", { status: 502 }),
      "版本检查失败（HTTP 502）",
    ],
    ["no data", async () => Response.json({ code: 0, data: null }), "版本检查失败（HTTP 200）"],
    [
      "an HTTP error with a msg",
      async () => Response.json({ code: 0, data: {}, msg: "坏了" }, { status: 500 }),
      "坏了",
    ],
  ])("%s", async (_name, answer, message) => {
    vi.stubGlobal("fetch", vi.fn(answer));
    await expect(checkAppVersion("stable")).rejects.toThrow(message);
  });

  it("answers the data", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Response.json({ code: 0, data: { notes: "n" } })),
    );
    expect(await checkAppVersion()).toEqual({ notes: "n" });
  });
});
