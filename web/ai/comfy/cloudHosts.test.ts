import { afterEach, describe, expect, it } from "vitest";
import {
  CLOUD_HOSTS_OVERRIDE_KEY,
  builtXgyAddress,
  cloudHostAddress,
  isCloudHostAddress,
} from "./cloudHosts";

afterEach(() => {
  localStorage.clear();
  delete window.__KELBO_CLOUD_HOSTS__;
});

describe("cloud-host address rule", () => {
  it.each([
    [
      "https://abc-8188.container.xiangongyun.com/",
      "xinggongyun",
      "https://abc-8188.container.xiangongyun.com",
    ],
    ["https://xiangongyun.com", "xinggongyun", "https://xiangongyun.com"],
    ["http://abc.xiangongyun.com", "xinggongyun", null],
    ["https://evil.example.com", "xinggongyun", null],
    ["https://evilxiangongyun.com", "xinggongyun", null],
    ["https://xiangongyun.com.evil.io", "xinggongyun", null],
    ["https://user@abc.xiangongyun.com", "xinggongyun", null],
    [
      "https://u1-6006.westb.seetacloud.com:8443/",
      "autodl-cloud",
      "https://u1-6006.westb.seetacloud.com:8443",
    ],
    ["https://abc.xiangongyun.com", "autodl-cloud", null],
    ["abc.xiangongyun.com", "xinggongyun", null],
    ["", "xinggongyun", null],
    [42, "xinggongyun", null],
  ])("%s on %s", (raw, host, want) => {
    expect(cloudHostAddress(raw, host as "xinggongyun")).toBe(want);
  });

  it("without a host named, any host's domains count", () => {
    expect(isCloudHostAddress("https://a.autodl.pro")).toBe(true);
    expect(isCloudHostAddress("https://a.xiangongyun.com")).toBe(true);
    expect(isCloudHostAddress("https://a.example.org")).toBe(false);
  });

  it("the test override is honoured for loopback origins only", () => {
    expect(isCloudHostAddress("http://127.0.0.1:4100")).toBe(false);
    window.__KELBO_CLOUD_HOSTS__ = ["http://127.0.0.1:4100", "http://10.0.0.5:4100"];
    localStorage.setItem(
      CLOUD_HOSTS_OVERRIDE_KEY,
      "http://localhost:4200, https://evil.example.com",
    );
    expect(cloudHostAddress("http://127.0.0.1:4100/", "xinggongyun")).toBe("http://127.0.0.1:4100");
    expect(isCloudHostAddress("http://localhost:4200", "autodl-cloud")).toBe(true);
    expect(isCloudHostAddress("http://127.0.0.1:4101")).toBe(false);
    expect(isCloudHostAddress("http://10.0.0.5:4100")).toBe(false);
    expect(isCloudHostAddress("https://evil.example.com")).toBe(false);
  });

  it.each([
    ["abc123", "https://abc123-8188.container.xiangongyun.com"],
    ["a-b", "https://a-b-8188.container.xiangongyun.com"],
    ["evil.com/x", null],
    ["-abc", null],
    ["a b", null],
    ["", null],
  ])("built address for id %s", (id, want) => {
    expect(builtXgyAddress(id)).toBe(want);
  });
});
