// What the run lines of a card say, as pure functions of the node and the catalogue in force.
import { getRegistry } from "../../catalogue/configLoader";
import { findModel, isCloudProvider } from "../../catalogue/modelRegistry";
import type { Registry } from "../../catalogue/types";
import { LOCAL_MODEL_PREFIX } from "../../comfy/poolRunner";
import { formatElapsed } from "../../../canvas/nodes/format";
import { CARD_TEXTS as T, PHASE_LABELS } from "./texts";

interface NameTables {
  providers: Map<string, string>;
  cloud: Map<string, string>;
}

// Built once per catalogue: 200 cards drawing their run lines ask for names many times a second.
const tablesCache = new WeakMap<Registry, NameTables>();

function nameTables(): NameTables {
  const registry = getRegistry();
  let tables = tablesCache.get(registry);
  if (!tables) {
    tables = { providers: new Map(), cloud: new Map() };
    for (const p of Array.isArray(registry.providers) ? registry.providers : []) {
      if (!p || typeof p !== "object" || typeof p.id !== "string") continue;
      const name = typeof p.name === "string" && p.name ? p.name : p.id;
      tables.providers.set(p.id, name);
      if (isCloudProvider(p)) tables.cloud.set(p.id, name);
    }
    tablesCache.set(registry, tables);
  }
  return tables;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** Who runs the node, for the running line of a node without a run record. */
export function providerLabel(modelId: unknown): string {
  const id = text(modelId);
  if (!id) return "";
  if (id.startsWith(LOCAL_MODEL_PREFIX)) return T.localWorkflow;
  const provider = findModel(id)?.provider;
  if (!provider) return "";
  return nameTables().providers.get(provider) ?? provider;
}

/**
 * The run record's line: cloud provider and instance, the phase (with the time since the
 * machine last answered while it is silent), the machine switches.
 */
export function runInfoText(info: Record<string, unknown>, now = Date.now()): string {
  const providerId = text(info.providerId);
  const provider = providerId ? (nameTables().cloud.get(providerId) ?? providerId) : "";
  const instance = text(info.instanceName) || text(info.instanceId);
  const parts = [provider, instance].filter(Boolean);
  const phase = PHASE_LABELS[text(info.phase)];
  if (phase) parts.push(phase);
  const heard = Number(info.lastAnswerAt);
  if (info.phase === "waiting" && Number.isFinite(heard) && heard > 0)
    parts.push(T.sinceAnswer(formatElapsed(now - heard)));
  const switches = Number(info.switches);
  if (Number.isFinite(switches) && switches > 0) parts.push(T.switchCount(switches));
  return parts.join(" · ");
}

const GIB = 1024 ** 3;

/** The memory figure of an instance's system state; null when the answer does not give one. */
export function memoryFigure(stats: unknown): string | null {
  const devices = (stats as { devices?: unknown } | null)?.devices;
  const first = Array.isArray(devices) ? devices[0] : null;
  if (!first || typeof first !== "object") return null;
  const d = first as Record<string, unknown>;
  const total = Number(d.vram_total ?? d.torch_vram_total);
  const free = Number(d.vram_free ?? d.torch_vram_free);
  if (!Number.isFinite(total) || total === 0 || !Number.isFinite(free)) return null;
  return `${T.memoryPrefix}${(free / GIB).toFixed(1)} / ${(total / GIB).toFixed(0)}G`;
}
