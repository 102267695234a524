import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installResourcePack, installShellUpdate, sha256Hex } from "./download";
import {
  clearUpdateCache,
  formatBytes,
  getUpdateCacheUsage,
  updateCacheTargets,
} from "./updateCache";
import { installUpdateBridge } from "../../tests/support/testBridge";

vi.mock(import("../runMode"), async (original) => ({ ...(await original()), isDesktopMode: true }));

const PACK = new TextEncoder().encode("PK fake pack");
let sha256 = "";
beforeEach(async () => {
  sha256 ||= await sha256Hex(PACK);
});
afterEach(() => {
  delete window.__KELBO_IPC__;
});

describe("installResourcePack", () => {
  it("writes the zip, installs it and removes the zip afterwards", async () => {
    let seenZip: unknown;
    const fake = installUpdateBridge(
      {},
      {
        download_url: () => PACK.slice().buffer,
        install_resources: () => {
          seenZip = fake.disk.get("/data/dist/incoming/1.1.3.zip");
          return "1.1.3";
        },
      },
    );
    expect(
      await installResourcePack({
        version: "1.1.3",
        url: "https://cdn/1.1.3.zip",
        sha256,
        size: PACK.length,
      }),
    ).toBe("1.1.3");
    expect(Array.from(seenZip as Uint8Array)).toEqual(Array.from(PACK));
    expect(fake.calls.find((c) => c.command === "install_resources")?.args).toEqual({
      version: "1.1.3",
    });
    expect(fake.disk.has("/data/dist/incoming/1.1.3.zip")).toBe(false);
  });

  it("leaves no zip behind when the install fails, and passes its text on", async () => {
    const fake = installUpdateBridge(
      {},
      {
        download_url: () => PACK.slice().buffer,
        install_resources: () => Promise.reject("资源包缺少 index.html（打包不完整）"),
      },
    );
    await expect(
      installResourcePack({ version: "1.1.3", url: "https://cdn/p.zip", sha256 }),
    ).rejects.toThrow("资源包缺少 index.html（打包不完整）");
    expect([...fake.disk.keys()]).toEqual([]);
  });

  it("leaves no zip behind when the write fails part-way", async () => {
    const fake = installUpdateBridge(
      {},
      {
        download_url: () => PACK.slice().buffer,
        "plugin:fs|write_file": (a) => {
          fake.disk.set(a.path as string, PACK.slice(0, 3));
          throw "No space left on device";
        },
      },
    );
    await expect(
      installResourcePack({ version: "1.1.3", url: "https://cdn/p.zip", sha256 }),
    ).rejects.toThrow("No space left on device");
    expect([...fake.disk.keys()]).toEqual([]);
    expect(fake.calls.some((c) => c.command === "install_resources")).toBe(false);
  });

  it.each([
    [{ url: "http://cdn/p.zip", version: "1.1.3", sha256: "x" }, "资源包地址必须是 https"],
    [{ url: "https://cdn/p.zip", version: "", sha256: "x" }, "缺少资源包版本号"],
    [{ url: "https://cdn/p.zip", version: "1.1.3" }, "sha256 校验失败，已取消安装"],
  ])("refuses %j with %s and writes nothing", async (req, message) => {
    const fake = installUpdateBridge({}, { download_url: () => PACK.slice().buffer });
    await expect(installResourcePack(req)).rejects.toThrow(message);
    expect(fake.calls.some((c) => c.command === "plugin:fs|write_file")).toBe(false);
    expect(fake.calls.some((c) => c.command === "install_resources")).toBe(false);
  });
});

describe("installShellUpdate", () => {
  it("writes the installer under update/ and hands it to the shell", async () => {
    const fake = installUpdateBridge({}, { download_url: () => PACK.slice().buffer });
    await installShellUpdate({ version: "1.2.0-beta+1", url: "https://cdn/setup.run", sha256 });
    expect(
      Array.from(fake.disk.get("/data/update/Kelbo_1.2.0-beta_1_setup.deb") as Uint8Array),
    ).toEqual(Array.from(PACK));
    expect(fake.calls.at(-1)).toEqual({
      command: "run_installer",
      args: { file: "update/Kelbo_1.2.0-beta_1_setup.deb" },
    });
  });

  it("refuses a plain http address", async () => {
    installUpdateBridge();
    await expect(
      installShellUpdate({ version: "1.2.0", url: "http://cdn/s.run", sha256 }),
    ).rejects.toThrow("安装包地址必须是 https");
  });
});

describe("the shell's download limit", () => {
  it.each([
    ["a pack", installResourcePack, "https://cdn/p.zip", 600],
    ["an installer", installShellUpdate, "https://cdn/s.run", 1800],
  ])("%s is given %i s by the shell", async (_name, install, url, secs) => {
    const fake = installUpdateBridge({}, { download_url: () => PACK.slice().buffer });
    await install({ version: "1.2.0", url, sha256 });
    expect(fake.calls.find((c) => c.command === "download_url")?.args).toEqual({
      url,
      timeoutSecs: secs,
    });
  });
});

describe("update cache", () => {
  const files = (state: object) => ({
    "dist/active.json": JSON.stringify(state),
    "dist/1.1.3/index.html": "a",
    "dist/1.1.4/index.html": "bb",
    "dist/1.1.2/index.html": "ccc",
    "dist/incoming/x.zip": "dddd",
    "update/Kelbo_1.2.0_setup.deb": "eeeee",
  });

  it.each([
    [
      "spares the running pack",
      { version: "1.1.4", previous: null, attempted: false },
      ["1.1.3", "1.1.2"],
    ],
    [
      "spares the pack a rollback would return to",
      { version: "1.1.4", previous: "1.1.3", attempted: true },
      ["1.1.2"],
    ],
  ])("%s", async (_name, state, versions) => {
    installUpdateBridge(files(state), {
      resources_info: () => ({ version: state.version }),
    });
    expect(await updateCacheTargets("/data")).toEqual([
      ...versions.map((v) => `/data/dist/${v}`),
      "/data/dist/incoming",
      "/data/update",
    ]);
  });

  it("measures, clears and measures again, never touching active.json or spared packs", async () => {
    const fake = installUpdateBridge(
      files({ version: "1.1.4", previous: "1.1.3", attempted: true }),
      {
        resources_info: () => ({ version: "1.1.4" }),
      },
    );
    expect(await getUpdateCacheUsage()).toEqual({ root: "/data", size: 3 + 4 + 5, count: 3 });
    expect(await clearUpdateCache()).toEqual({ root: "/data", size: 0, count: 0 });
    expect([...fake.disk.keys()].sort()).toEqual([
      "/data/dist/1.1.3/index.html",
      "/data/dist/1.1.4/index.html",
      "/data/dist/active.json",
    ]);
  });

  it.each([
    [512, "512 B"],
    [1536, "1.5 KB"],
    [10240, "10 KB"],
    [1048576, "1.0 MB"],
    [1073741824, "1.00 GB"],
    [undefined, "0 B"],
    [Number.NaN, "0 B"],
  ])("formatBytes(%s) = %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});
