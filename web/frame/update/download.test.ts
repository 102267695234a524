import { afterEach, describe, expect, it, vi } from "vitest";
import { downloadVerified, releaseFileName, sha256Hex, shellInstallerUrl } from "./download";
import { installUpdateBridge } from "../../tests/support/testBridge";

const BODY = new TextEncoder().encode("kelbo pack bytes");
let digest = "";

async function digestOf(bytes: Uint8Array) {
  digest ||= await sha256Hex(bytes);
  return digest;
}

function serve(response: () => Response) {
  const fetch = vi.fn(async () => response());
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__KELBO_IPC__;
});

describe("downloadVerified in the page", () => {
  it.each([
    ["a wrong digest", () => ({ sha256: "0".repeat(64) }), "sha256 校验失败，已取消安装"],
    ["a missing digest", () => ({ sha256: undefined }), "sha256 校验失败，已取消安装"],
    ["an empty digest", () => ({ sha256: "  " }), "sha256 校验失败，已取消安装"],
    [
      "a wrong registered size",
      () => ({ size: BODY.length + 1 }),
      `文件大小不一致（后台登记 ${BODY.length + 1} 字节，实际 ${BODY.length} 字节）`,
    ],
  ])("refuses %s", async (_name, extra, message) => {
    const sha256 = await digestOf(BODY);
    serve(() => new Response(BODY));
    await expect(
      downloadVerified({ url: "https://cdn/p.zip", sha256, timeoutMs: 1000, ...extra() }),
    ).rejects.toThrow(message);
  });

  it("accepts an upper-case digest and reports progress by Content-Length", async () => {
    const sha256 = (await digestOf(BODY)).toUpperCase();
    serve(
      () =>
        new Response(
          new ReadableStream({
            start(c) {
              c.enqueue(BODY.slice(0, 4));
              c.enqueue(BODY.slice(4));
              c.close();
            },
          }),
          { headers: { "Content-Length": String(BODY.length) } },
        ),
    );
    const seen: number[] = [];
    const bytes = await downloadVerified({
      url: "https://cdn/p.zip",
      sha256,
      size: BODY.length,
      onProgress: (f) => seen.push(f),
      timeoutMs: 1000,
    });
    expect(Array.from(bytes)).toEqual(Array.from(BODY));
    expect(seen).toEqual([4 / BODY.length, 1]);
  });

  it("without Content-Length and size reads in one piece and reports 1 once", async () => {
    const sha256 = await digestOf(BODY);
    serve(
      () =>
        new Response(
          new ReadableStream({
            start(c) {
              c.enqueue(BODY);
              c.close();
            },
          }),
        ),
    );
    const seen: number[] = [];
    await downloadVerified({
      url: "https://cdn/p.zip",
      sha256,
      onProgress: (f) => seen.push(f),
      timeoutMs: 1000,
    });
    expect(seen).toEqual([1]);
  });

  it.each([
    [
      "an HTTP error",
      () => serve(() => new Response("no", { status: 403 })),
      "下载失败（HTTP 403）",
    ],
    [
      "a refused request",
      () =>
        vi.stubGlobal(
          "fetch",
          vi.fn(async () => {
            throw new TypeError("Failed to fetch");
          }),
        ),
      `下载被拦（检查 COS/CDN 是否放行 Origin ${location.origin}）：Failed to fetch`,
    ],
  ])("fails on %s", async (_name, setup, message) => {
    setup();
    await expect(
      downloadVerified({ url: "https://cdn/p.zip", sha256: "ab", timeoutMs: 1000 }),
    ).rejects.toThrow(message);
  });
});

describe("downloadVerified through the shell", () => {
  it("takes the shell's bytes and checks them the same way", async () => {
    const sha256 = await digestOf(BODY);
    const fake = installUpdateBridge({}, { download_url: () => BODY.slice().buffer });
    const seen: number[] = [];
    const bytes = await downloadVerified({
      url: "https://cdn/p.zip",
      sha256,
      onProgress: (f) => seen.push(f),
      timeoutMs: 1000,
    });
    expect(Array.from(bytes)).toEqual(Array.from(BODY));
    expect(fake.calls).toEqual([
      { command: "download_url", args: { url: "https://cdn/p.zip", timeoutSecs: 1 } },
    ]);
    expect(seen).toEqual([1]);
    await expect(downloadVerified({ url: "https://cdn/p.zip", timeoutMs: 1000 })).rejects.toThrow(
      "sha256 校验失败，已取消安装",
    );
  });

  it.each([
    ["下载失败（HTTP 404 Not Found）", "下载失败（HTTP 404）"],
    [
      "下载失败：Could not connect",
      `下载被拦（检查 COS/CDN 是否放行 Origin ${location.origin}）：下载失败：Could not connect`,
    ],
    ["读取内容失败：timeout", "读取内容失败：timeout"],
  ])("maps the shell's %s to %s", async (native, message) => {
    installUpdateBridge({}, { download_url: () => Promise.reject(native) });
    await expect(
      downloadVerified({ url: "https://cdn/p.zip", sha256: "ab", timeoutMs: 1000 }),
    ).rejects.toThrow(message);
  });
});

describe("installer address and file names", () => {
  it.each([
    [{ patch: "https://a/p.run", url: "https://a/u.run" }, "https://a/p.run"],
    [{ url: " HTTPS://a/u.run " }, "HTTPS://a/u.run"],
    [{ url: "http://a/u.run" }, "http://a/u.run"],
    [{ url: "ftp://a/u.run" }, ""],
    [{ url: 'https://a/"x' }, ""],
    [{}, ""],
    [null, ""],
  ])("%j -> %s", (shell, expected) => {
    expect(shellInstallerUrl(shell)).toBe(expected);
  });

  it.each([
    ["1.2.0-beta+1", "1.2.0-beta_1"],
    ["1.1.5", "1.1.5"],
    ["../x", ".._x"],
  ])("%s -> %s", (version, name) => {
    expect(releaseFileName(version)).toBe(name);
  });
});
