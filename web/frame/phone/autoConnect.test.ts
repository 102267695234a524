import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeIpc } from "../../tests/support/fakeIpc";
import { resetTokenStoreForTests } from "../api/tokenStore";
import { setAuthToken } from "../api/session";
import { remoteAutoConnect, resetAutoConnectForTests } from "./autoConnect";
// The canvas registers the data service the link starts.
import { resetDataServicesForTests } from "../../canvas/dataLink";
import { linkDataServices } from "../../tests/support/bootSeams";

// The seams the page's boot fills (app/seams.ts) that this test leans on.
linkDataServices();

vi.mock(import("../runMode"), async (original) => ({ ...(await original()), isDesktopMode: true }));

let pairings = 0;
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("kelbo:deviceFp", "f".repeat(64));
  resetAutoConnectForTests();
  resetDataServicesForTests();
  resetTokenStoreForTests(true);
  pairings = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => {
      pairings++;
      return Response.json({
        code: 0,
        data: { code: "123456", ticket: "tk", deviceId: "server-dev-1" },
      });
    }),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__KELBO_IPC__;
});

function shell(running: boolean) {
  return installFakeIpc({
    data_service_status: () => ({ running, port: running ? 5000 : null, projects: [] }),
    data_service_start: () => 5000,
    remote_hostname: () => "pc",
  });
}

const commands = (fake: ReturnType<typeof shell>) => fake.calls.map((c) => c.command);

describe("remoteAutoConnect", () => {
  it("with the link on and signed in, pairs in the background and restores the data service and tunnel only", async () => {
    localStorage.setItem("kelboRemoteEnabled", "1");
    setAuthToken("access");
    const fake = shell(false);
    await remoteAutoConnect();
    expect(pairings).toBe(1);
    expect(commands(fake)).toEqual(
      expect.arrayContaining(["data_service_start", "data_tunnel_start"]),
    );
    expect(commands(fake)).not.toContain("remote_start");
    expect(fake.calls.find((c) => c.command === "data_tunnel_start")?.args).toEqual({
      ticket: "tk",
    });
  });

  it.each([
    ["the link is off", null, "access", false],
    ["nobody is signed in", "1", "", false],
    ["the data service already runs", "1", "access", true],
  ])("sends nothing when %s", async (_n, flag, token, running) => {
    if (flag) localStorage.setItem("kelboRemoteEnabled", flag);
    setAuthToken(token);
    shell(running);
    await remoteAutoConnect();
    expect(pairings).toBe(0);
  });

  it("two triggers at once pair once", async () => {
    localStorage.setItem("kelboRemoteEnabled", "1");
    setAuthToken("access");
    shell(false);
    await Promise.all([remoteAutoConnect(), remoteAutoConnect()]);
    expect(pairings).toBe(1);
  });

  it("swallows a failing pairing", async () => {
    localStorage.setItem("kelboRemoteEnabled", "1");
    setAuthToken("access");
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Response.json({ code: 7, msg: "no" })),
    );
    const fake = shell(false);
    await expect(remoteAutoConnect()).resolves.toBeUndefined();
    expect(commands(fake)).not.toContain("data_tunnel_start");
  });
});
