// Unit-test set-up for the hosted-provider adapters: the proxy router in-process as the page's
// fetch, "blob:" references served from a table, and poll waits recorded instead of slept.
import { vi } from "vitest";
import { applyBundle, DEFAULT_BUNDLE } from "../../../ai/catalogue/configLoader";
import { writeProviderRecord } from "../../../ai/catalogue/providerKeys";
import type { ModelDef, ProviderDef } from "../../../ai/catalogue/types";
import { ADAPTER_TIMING } from "../../../ai/adapters/shared";
import { abortableSleep } from "../../../ai/comfy/poll";
import { BACKEND_BASE_OVERRIDE_KEY } from "../../../frame/backendBase";
import { installFetchHandler } from "./fetchStandIn";
import {
  createProxyRouter,
  jsonResponse,
  type FetchHandler,
  type ProxyRouter,
} from "./proxyRouter";

export const RIG_BASE = "http://127.0.0.1:47123";

export interface HostedRig {
  router: ProxyRouter;
  blobs: Map<string, Blob | number>;
  waits: number[];
  /** Requests that reached another origin than the maker's (direct calls). */
  direct: FetchHandler | null;
  /** The maker's own routes other than the proxy. */
  maker: FetchHandler | null;
}

export function installHostedRig(modules: Record<string, FetchHandler>): HostedRig {
  localStorage.clear();
  localStorage.setItem(BACKEND_BASE_OVERRIDE_KEY, RIG_BASE);
  const rig: HostedRig = {
    router: createProxyRouter(modules),
    blobs: new Map(),
    waits: [],
    direct: null,
    maker: null,
  };
  const realFetch = globalThis.fetch;
  installFetchHandler(async (req) => {
    if (req.url.startsWith("data:")) return realFetch(req.url);
    if (req.url.startsWith("blob:")) {
      const blob = rig.blobs.get(req.url);
      if (blob === undefined) throw new TypeError("Failed to fetch");
      if (typeof blob === "number") return jsonResponse(blob, {});
      return new Response(blob, { headers: { "Content-Type": blob.type } });
    }
    const url = new URL(req.url);
    if (url.origin === RIG_BASE) {
      if (rig.maker && !url.pathname.startsWith("/api/v1/proxy/")) return rig.maker(req);
      return rig.router.handle(req);
    }
    if (rig.direct) return rig.direct(req);
    // other local fakes (a ComfyUI instance) are reached for real; nothing else is
    if (url.hostname === "127.0.0.1") return realFetch(req);
    throw new TypeError("Failed to fetch");
  });
  ADAPTER_TIMING.sleep = (ms, signal) => {
    rig.waits.push(ms);
    return abortableSleep(0, signal);
  };
  return rig;
}

export function useModels(
  models: Array<Partial<ModelDef> & { id: string }>,
  providers: Array<Partial<ProviderDef> & { id: string }> = [],
): void {
  applyBundle({
    ...DEFAULT_BUNDLE,
    registry: {
      ...DEFAULT_BUNDLE.registry,
      providers: [
        ...(DEFAULT_BUNDLE.registry.providers ?? []).filter(
          (d) => !providers.some((p) => p.id === d.id),
        ),
        ...providers.map((p) => ({ name: p.id, tag: "", mediaTypes: [], ...p }) as ProviderDef),
      ],
      models: models.map((m) => ({ provider: "volc", mediaType: "image", ...m }) as ModelDef),
    },
  });
}

export function giveKeys(keys: Record<string, string>): void {
  for (const [id, apiKey] of Object.entries(keys)) writeProviderRecord(id, { apiKey });
}

export function restoreRig(): void {
  vi.unstubAllGlobals();
  ADAPTER_TIMING.sleep = (ms, signal) => abortableSleep(ms, signal);
}
