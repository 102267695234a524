import { afterEach, describe, expect, it } from "vitest";
import { assetUrl, localMediaUrl } from "./media";

afterEach(() => {
  delete window.__KELBO_MEDIA_BASE__;
});

describe("local file addresses", () => {
  it.each([
    ["/home/u/a b.png", "asset://localhost/%2Fhome%2Fu%2Fa%20b.png"],
    ["/项目/#1.mp4", "asset://localhost/%2F%E9%A1%B9%E7%9B%AE%2F%231.mp4"],
  ])("assetUrl(%s)", (path, url) => {
    expect(assetUrl(path)).toBe(url);
  });

  it("media goes through the announced loopback address, else the asset scheme", () => {
    expect(localMediaUrl("/v/a.mp4")).toBe("asset://localhost/%2Fv%2Fa.mp4");
    window.__KELBO_MEDIA_BASE__ = "http://127.0.0.1:4000/" + "a".repeat(32) + "/";
    expect(localMediaUrl("/v/a.mp4")).toBe(`http://127.0.0.1:4000/${"a".repeat(32)}/%2Fv%2Fa.mp4`);
  });
});
