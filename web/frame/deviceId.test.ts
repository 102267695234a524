import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeIpc } from "../tests/support/fakeIpc";
import { getDeviceId, resetDeviceCacheForTests, resolveDeviceId } from "./deviceId";

async function sha256Hex(text: string) {
  const d = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(d), (b) => b.toString(16).padStart(2, "0")).join("");
}

beforeEach(() => {
  localStorage.clear();
  resetDeviceCacheForTests();
  delete window.__KELBO_DEVICE_ID__;
  delete window.__KELBO_IPC__;
});
afterEach(() => {
  delete window.__KELBO_IPC__;
});

describe("resolveDeviceId", () => {
  it.each([
    {
      name: "handed-in global wins and the shell is never asked",
      global: "phone-id-1",
      stored: { "kelbo:deviceFp": "f".repeat(64), varneDeviceId: "local-1" },
      fingerprint: "bios:1234",
      expected: "phone-id-1",
      asksShell: false,
    },
    {
      name: "a stored digest is used unchanged, without checking its form",
      stored: { "kelbo:deviceFp": "not-hex", varneDeviceId: "local-1" },
      fingerprint: "bios:1234",
      expected: "not-hex",
      asksShell: false,
    },
    {
      name: "the fingerprint digest beats a local id",
      stored: { varneDeviceId: "local-1" },
      fingerprint: "bios:1234",
      expected: "digest",
      asksShell: true,
    },
    {
      name: "an empty fingerprint falls back to the local id",
      stored: { varneDeviceId: "local-1" },
      fingerprint: "",
      expected: "local-1",
      asksShell: true,
    },
    {
      name: "a non-text answer falls back to the local id",
      stored: { varneDeviceId: "local-1" },
      fingerprint: 42,
      expected: "local-1",
      asksShell: true,
    },
    {
      name: "a failing shell falls back to the local id",
      stored: { varneDeviceId: "local-1" },
      fingerprint: new Error("boom"),
      expected: "local-1",
      asksShell: true,
    },
    {
      name: "without a bridge the local id is used",
      stored: { varneDeviceId: "local-1" },
      expected: "local-1",
      asksShell: false,
    },
  ])("$name", async ({ global, stored, fingerprint, expected, asksShell }) => {
    if (global) window.__KELBO_DEVICE_ID__ = global;
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    const fake =
      fingerprint === undefined
        ? null
        : installFakeIpc({
            get_device_fingerprint: () => {
              if (fingerprint instanceof Error) throw "boom";
              return fingerprint;
            },
          });
    const id = await resolveDeviceId();
    const want = expected === "digest" ? await sha256Hex("bios:1234") : expected;
    expect(id).toBe(want);
    expect(getDeviceId()).toBe(want);
    expect(fake?.calls.some((c) => c.command === "get_device_fingerprint") ?? false).toBe(
      asksShell,
    );
    if (expected === "digest") expect(localStorage.getItem("kelbo:deviceFp")).toBe(want);
    else if (!stored["kelbo:deviceFp"]) expect(localStorage.getItem("kelbo:deviceFp")).toBeNull();
  });

  it("the digest survives cleared storage on the same machine", async () => {
    installFakeIpc({ get_device_fingerprint: () => "mg:abc" });
    const first = await resolveDeviceId();
    localStorage.clear();
    resetDeviceCacheForTests();
    expect(await resolveDeviceId()).toBe(first);
    expect(first).toMatch(/^[0-9a-f]{64}$/);
  });

  it("an id taken before the boot's resolution wins for the whole page load", async () => {
    installFakeIpc({ get_device_fingerprint: () => "bios:1234" });
    const early = getDeviceId();
    expect(await resolveDeviceId()).toBe(early);
    expect(localStorage.getItem("kelbo:deviceFp")).toBeNull();
  });
});

describe("getDeviceId", () => {
  it("makes one id, keeps it under varneDeviceId and answers it again", () => {
    const a = getDeviceId();
    const b = getDeviceId();
    expect(a).toBe(b);
    expect(localStorage.getItem("varneDeviceId")).toBe(a);
  });

  it("still answers one id for the page when storage throws", () => {
    const proto = Object.getPrototypeOf(localStorage);
    const get = proto.getItem;
    const set = proto.setItem;
    proto.getItem = () => {
      throw new Error("denied");
    };
    proto.setItem = () => {
      throw new Error("denied");
    };
    try {
      const a = getDeviceId();
      expect(a).not.toBe("");
      expect(getDeviceId()).toBe(a);
    } finally {
      proto.getItem = get;
      proto.setItem = set;
    }
  });
});
