// AutoDL's container ("pro") and application ("app") instance API through the maker's proxy:
// both lists merged, power, the snapshot's service address and the wallet.
import { mapProviderError } from "../catalogue/providerErrors";
import { providerFetch } from "../catalogue/providerFetch";
import { providerKey } from "../catalogue/providerKeys";
import { isRecord } from "./apiShapes";
import { cloudHostAddress } from "./cloudHosts";
import { AUTODL_TEXTS as T } from "./cloudTexts";
import type { InstanceStatus } from "./xiangongyun";

type Rec = Record<string, unknown>;

export const AUTODL_PROVIDER = "autodl-cloud";
export type AutoDlVia = "pro" | "app";

const ROUTE: Record<AutoDlVia, string> = { pro: "autodl-api", app: "autodl-app" };
const BASE: Record<AutoDlVia, string> = {
  pro: "/api/v1/dev/instance/pro",
  app: "/api/v1/adl_dev/dev/instance/pro",
};

export interface AutoDlInstance {
  id: string;
  name: string;
  status: InstanceStatus;
  spec: string;
  via: AutoDlVia;
}

export interface AutoDlBalance {
  assets: number | null;
  voucher: number | null;
}

const text = (v: unknown): string =>
  typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "";
const firstText = (r: Rec, keys: string[]): string => {
  for (const k of keys) {
    const t = text(r[k]);
    if (t) return t;
  }
  return "";
};

function autodlStatus(raw: string): InstanceStatus {
  const s = raw.toLowerCase();
  if (/run|active|boot/.test(s)) return "running";
  if (/shut|power|stop|off/.test(s)) return "off";
  return "unknown";
}

export function normalizeAutoDlInstance(record: unknown, via: AutoDlVia): AutoDlInstance | null {
  if (!isRecord(record)) return null;
  const id = firstText(record, ["uuid", "instanceId", "instance_id", "id"]);
  if (!id) return null;
  const app = isRecord(record.cg_application_info)
    ? text(record.cg_application_info.application_name)
    : "";
  return {
    id,
    name: firstText(record, [
      "name",
      "remark",
      "alias",
      "instanceName",
      "instance_name",
      "machine_alias",
    ]),
    status: autodlStatus(firstText(record, ["status", "instanceStatus", "instance_status"])),
    spec: [firstText(record, ["gpu_spec_uuid", "gpuName", "gpu_name", "spec"]), app]
      .filter(Boolean)
      .join(" · "),
    via,
  };
}

function token(): string {
  const key = providerKey(AUTODL_PROVIDER);
  if (!key) throw new Error(T.noToken);
  return key;
}

async function call(via: AutoDlVia, path: string, method: string, body?: unknown) {
  return providerFetch(path, {
    provider: ROUTE[via],
    method,
    body,
    // the developer token travels as it is, without "Bearer"
    headers: { Authorization: token() },
    query: path.includes("?"),
  });
}

/** The payload of an accepted answer; any other code fails with the mapped provider text. */
function checked(json: unknown, fallback: string): unknown {
  const code = isRecord(json) ? json.code : undefined;
  if (code === undefined || code === "Success" || code === 200 || code === 0)
    return isRecord(json) && json.data !== undefined ? json.data : json;
  const raw = isRecord(json) ? (json.msg ?? json.message) : undefined;
  throw new Error(mapProviderError(raw, { provider: AUTODL_PROVIDER, fallback }));
}

async function listKind(via: AutoDlVia): Promise<AutoDlInstance[]> {
  const { res, json } = await call(via, `${BASE[via]}/list`, "POST", {
    page_index: 1,
    page_size: 50,
  });
  if (res.status === 401 || res.status === 403) throw new Error(T.listAuth);
  if (!res.ok) throw new Error(T.listFailed(res.status));
  const p = checked(json, T.listFallback);
  const list = Array.isArray(p)
    ? p
    : isRecord(p)
      ? ([p.list, p.items, p.records].find(Array.isArray) ?? [])
      : [];
  return (list as unknown[])
    .map((r) => normalizeAutoDlInstance(r, via))
    .filter((i): i is AutoDlInstance => i !== null);
}

export async function listAutodlInstances(): Promise<AutoDlInstance[]> {
  token();
  const [pro, app] = await Promise.allSettled([listKind("pro"), listKind("app")]);
  if (pro.status === "rejected" && app.status === "rejected") throw pro.reason;
  const merged: AutoDlInstance[] = [];
  const at = new Map<string, number>();
  for (const r of [pro, app]) {
    if (r.status !== "fulfilled") continue;
    for (const i of r.value) {
      const slot = at.get(i.id);
      if (slot === undefined) {
        at.set(i.id, merged.length);
        merged.push(i);
      } else merged[slot] = i;
    }
  }
  return merged;
}

export async function setAutodlPower(
  id: string,
  on: boolean,
  via: AutoDlVia = "pro",
): Promise<void> {
  const { res, json } = await call(
    via,
    `${BASE[via]}/${on ? "power_on" : "power_off"}`,
    "POST",
    on ? { instance_uuid: id, payload: "gpu" } : { instance_uuid: id },
  );
  if (!res.ok) throw new Error(T.powerStatus(on, res.status));
  checked(json, T.powerFallback(on));
}

async function getAutodlSnapshot(id: string, via: AutoDlVia = "pro"): Promise<Rec> {
  const { res, json } = await call(
    via,
    `${BASE[via]}/snapshot?instance_uuid=${encodeURIComponent(id)}`,
    "GET",
  );
  if (!res.ok) throw new Error(T.snapshotStatus(res.status));
  const p = checked(json, T.snapshotFallback);
  return isRecord(p) ? p : {};
}

/** The snapshot's service domain for ComfyUI: port 6006, else the lowest port. */
export function serviceAddressOf(snapshot: Rec): string | null {
  let best: { port: number; domain: string } | null = null;
  for (const [key, value] of Object.entries(snapshot)) {
    const m = /^service_(\d+)_domain$/.exec(key);
    const domain = text(value).trim();
    if (!m || !domain) continue;
    const port = Number(m[1]);
    if (!best || port === 6006 || (best.port !== 6006 && port < best.port)) best = { port, domain };
  }
  if (!best) return null;
  const full = /^https?:\/\//.test(best.domain) ? best.domain : `https://${best.domain}`;
  return cloudHostAddress(full, "autodl-cloud");
}

export async function autodlServiceUrl(
  instance: Pick<AutoDlInstance, "id" | "name" | "via">,
): Promise<string> {
  const address = serviceAddressOf(await getAutodlSnapshot(instance.id, instance.via));
  if (!address) throw new Error(T.noService(instance.name || instance.id));
  return address;
}

const yuan = (v: unknown): number | null => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() ? Number(v) : NaN;
  return Number.isFinite(n) ? n / 1000 : null;
};

export async function getAutodlBalance(): Promise<AutoDlBalance> {
  const { res, json } = await call("pro", "/api/v1/dev/wallet/balance", "POST");
  if (!res.ok) throw new Error(T.balanceStatus(res.status));
  const p = checked(json, T.balanceFallback);
  const r = isRecord(p) ? p : {};
  return { assets: yuan(r.assets), voucher: yuan(r.voucher_balance) };
}
