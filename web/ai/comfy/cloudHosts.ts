// Where a cloud host's answer may send the page. Prompts, reference files and result downloads
// go to an instance's address, so an address taken from an outside answer (or from a task file
// the phone can write) counts only when it is https on one of that host's own domains.
import { loopbackOrigin } from "../../frame/backendBase";
import { readText } from "../../frame/storage";

export type CloudHostId = "xinggongyun" | "autodl-cloud";

// Configuration: the domains each host serves its instances from.
const CLOUD_HOST_DOMAINS: Record<CloudHostId, readonly string[]> = {
  xinggongyun: ["xiangongyun.com"],
  "autodl-cloud": ["autodl.com", "autodl.pro", "seetacloud.com"],
};

// Configuration: Xiangongyun's container domain, under which an address is built from an id.
const XGY_CONTAINER_DOMAIN = "container.xiangongyun.com";

/**
 * Tests stand local fakes in for the hosts in one of two ways, read at each call: the window
 * global `__KELBO_CLOUD_HOSTS__` (a list of origins) or the local-storage key
 * "kelbo:cloudHosts" (origins separated by commas). Only loopback origins are honoured, as with
 * the maker's base override, so the override can never point the page at another machine.
 */
export const CLOUD_HOSTS_OVERRIDE_KEY = "kelbo:cloudHosts";

declare global {
  interface Window {
    __KELBO_CLOUD_HOSTS__?: string[];
  }
}

function overrideOrigins(): string[] {
  const fromGlobal = typeof window === "undefined" ? undefined : window.__KELBO_CLOUD_HOSTS__;
  const listed = [
    ...(Array.isArray(fromGlobal) ? fromGlobal : []),
    ...(readText(CLOUD_HOSTS_OVERRIDE_KEY) ?? "").split(","),
  ];
  return listed
    .map((t) => (typeof t === "string" ? loopbackOrigin(t.trim()) : null))
    .filter((o): o is string => o !== null);
}

const onDomain = (hostname: string, domains: readonly string[]) =>
  domains.some((d) => hostname === d || hostname.endsWith(`.${d}`));

/**
 * The address as the page uses it (origin and path, no trailing "/"), or null when it is not an
 * https address on one of the host's domains (any host's when none is named).
 */
export function cloudHostAddress(raw: unknown, host?: CloudHostId): string | null {
  if (typeof raw !== "string" || !raw.trim()) return null;
  let url: URL;
  try {
    url = new URL(raw.trim());
  } catch {
    return null;
  }
  const tidy = () => url.origin + url.pathname.replace(/\/+$/, "");
  if (url.username || url.password) return null;
  if (overrideOrigins().includes(url.origin)) return tidy();
  if (url.protocol !== "https:") return null;
  const domains = host ? CLOUD_HOST_DOMAINS[host] : Object.values(CLOUD_HOST_DOMAINS).flat();
  return onDomain(url.hostname, domains) ? tidy() : null;
}

/** Whether an instance address is one a cloud host could have given (the resume check). */
export function isCloudHostAddress(url: unknown, host?: CloudHostId): boolean {
  return cloudHostAddress(url, host) !== null;
}

/** A plain DNS label: the only kind of id that may go into a built address. */
function isDnsLabel(id: unknown): id is string {
  return typeof id === "string" && /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/i.test(id);
}

/** Xiangongyun's address built from an instance id, or null for an id that is no DNS label. */
export function builtXgyAddress(id: unknown): string | null {
  return isDnsLabel(id) ? `https://${id.toLowerCase()}-8188.${XGY_CONTAINER_DOMAIN}` : null;
}
