// Unit tests' stand-in for the maker's proxy with both cloud hosts behind it, and a clock for
// the loops that moves on the moment a wait is asked for.
import { vi } from "vitest";
import { writeProviderRecord, resetProviderKeysForTests } from "../../../ai/catalogue/providerKeys";
import { installFetchHandler } from "./fetchStandIn";
import { createProxyRouter, type ProxyRouter } from "./proxyRouter";
import { autodlCloudFake, type AutoDlCloudFake } from "./autodlCloud";
import { xgyFake, type XgyFake } from "./xinggongyun";

export const CLOUD_BASE = "http://127.0.0.1:47019";
/** A ComfyUI instance's address that the rig answers (probe and free), allowed as a host address. */
export const COMFY_BASE = "http://127.0.0.1:47020";

export interface CloudRig {
  xgy: XgyFake;
  adl: AutoDlCloudFake;
  router: ProxyRouter;
  /** "<METHOD> <path>" of every request to the ComfyUI address. */
  comfyCalls: string[];
}

export function installCloudRig(
  tokens: { xgy?: boolean; adl?: boolean } = { xgy: true, adl: true },
): CloudRig {
  localStorage.clear();
  window.__KELBO_BACKEND_BASE__ = CLOUD_BASE;
  resetProviderKeysForTests(false);
  const xgy = xgyFake();
  const adl = autodlCloudFake();
  if (tokens.xgy) writeProviderRecord("xinggongyun", { apiKey: xgy.state.token });
  if (tokens.adl) writeProviderRecord("autodl-cloud", { apiKey: adl.state.token });
  const router = createProxyRouter({
    xinggongyun: xgy.handle,
    "autodl-api": adl.api,
    "autodl-app": adl.app,
  });
  const comfyCalls: string[] = [];
  window.__KELBO_CLOUD_HOSTS__ = [COMFY_BASE];
  installFetchHandler(async (req) => {
    const url = new URL(req.url);
    if (url.origin === COMFY_BASE) {
      comfyCalls.push(`${req.method} ${url.pathname}`);
      return new Response(url.pathname === "/system_stats" ? '{"system":{}}' : "", { status: 200 });
    }
    if (url.origin !== CLOUD_BASE) throw new TypeError("Failed to fetch");
    return router.handle(req);
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
  return { xgy, adl, router, comfyCalls };
}

export interface TestClock {
  now: () => number;
  sleep: (ms: number, signal?: AbortSignal | null) => Promise<void>;
  sleeps: number[];
}

export function testClock(): TestClock {
  let t = 0;
  const sleeps: number[] = [];
  return {
    now: () => t,
    sleeps,
    sleep: async (ms, signal) => {
      if (signal?.aborted) {
        const e = new Error("已停止");
        e.name = "AbortError";
        throw e;
      }
      sleeps.push(ms);
      t += ms;
    },
  };
}
