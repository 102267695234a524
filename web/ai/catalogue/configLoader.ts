import { apiUrl } from "../../frame/backendBase";
import { BUILTIN_PROVIDERS } from "./builtinProviders";
import { BUILTIN_REGISTRY } from "./builtinRegistry";
import type { ConfigBundle, ConfigStatus, ModelDef, ProviderDef, Registry } from "./types";
import { messageOf } from "../../frame/messageOf";

const DEFAULT_PARAM_KEYS: readonly string[] = [
  "prompt",
  "seed",
  "width",
  "height",
  "batch",
  "ratio",
  "duration",
  "size",
  "count",
  "resolution",
  "steps",
];

export const DEFAULT_BUNDLE: ConfigBundle = {
  version: BUILTIN_REGISTRY.version,
  registry: BUILTIN_REGISTRY,
  helps: { version: BUILTIN_REGISTRY.version, items: [] },
  announcements: { items: [] },
  templates: { version: BUILTIN_REGISTRY.version, items: [] },
  app: { version: BUILTIN_REGISTRY.version },
};

const CONFIG_TEXTS = {
  shapeNotReady: "registry 形状未就绪（缺 pricingRules，后台仍为旧形状）",
  loaded: (version: unknown, providers: number, models: number) =>
    `[config] 已加载后台配置 bundle version=${String(version)}（providers ${providers} 家 / models ${models} 个）`,
  fallback: (message: string) => `[config] 后台配置不可用，使用本地默认（${message}）`,
} as const;

const LOAD_TIMEOUT_MS = 8000;

let bundle: ConfigBundle = DEFAULT_BUNDLE;
let paramKeys: string[] = [...DEFAULT_PARAM_KEYS];
let status: ConfigStatus = { source: "local", error: "", at: 0 };
// Loads overlap (a slow boot load, then the one after sign-in): an answer counts only when no
// later request has been answered before it, so the latest request always has the last word.
let requested = 0;
let answered = 0;
const listeners = new Set<(s: ConfigStatus) => void>();

export const getBundle = (): ConfigBundle => bundle;
export const getRegistry = (): Registry => bundle.registry;
export const getConfigStatus = (): ConfigStatus => status;
export const getParamKeys = (): string[] => paramKeys.slice();

export function applyBundle(next: ConfigBundle): void {
  bundle = next;
}

export function subscribeConfigStatus(listener: (s: ConfigStatus) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function setStatus(patch: Partial<ConfigStatus>): void {
  status = { ...status, ...patch };
  for (const listener of [...listeners]) {
    try {
      listener(status);
    } catch {
      // a failing listener does not stop the others
    }
  }
}

function parseJSONText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function normalizeModels(models: unknown): unknown {
  if (!Array.isArray(models)) return models;
  return models.map((m) => {
    if (!m || typeof m !== "object") return m;
    const model = { ...(m as ModelDef) };
    if (typeof model.params === "string") {
      const v = parseJSONText(model.params);
      model.params = Array.isArray(v) ? v : [];
    }
    if (typeof model.paramMapping === "string") {
      const v = parseJSONText(model.paramMapping);
      model.paramMapping = v && typeof v === "object" ? v : null;
    }
    if (typeof model.promptDialect === "string") {
      const v = parseJSONText(model.promptDialect);
      model.promptDialect = v && typeof v === "object" && !Array.isArray(v) ? v : null;
    }
    return model;
  });
}

function mergeBuiltinProviders(providers: ProviderDef[]): ProviderDef[] {
  if (!Array.isArray(providers)) return [...BUILTIN_PROVIDERS];
  const ids = new Set(providers.map((p) => p?.id));
  return [...providers, ...BUILTIN_PROVIDERS.filter((p) => !ids.has(p.id))];
}

async function fetchBundle(): Promise<ConfigBundle> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), LOAD_TIMEOUT_MS);
  try {
    const res = await fetch(apiUrl("/config/bundle"), { signal: controller.signal });
    const text = await res.text();
    let body: unknown = null;
    let parseError: unknown = null;
    try {
      body = JSON.parse(text);
    } catch (error) {
      parseError = error;
    }
    if (!res.ok) {
      const msg = (body as { msg?: unknown } | null)?.msg;
      throw new Error(`HTTP ${res.status}${typeof msg === "string" && msg ? `（${msg}）` : ""}`);
    }
    // A success answer that is not JSON is reported as what it is, not as an old shape.
    if (parseError) throw parseError instanceof Error ? parseError : new Error(String(parseError));
    const data = (body as { data?: unknown } | null)?.data as ConfigBundle | undefined;
    const registry = data?.registry;
    const ok =
      !!registry &&
      Array.isArray(registry.providers) &&
      registry.providers.length > 0 &&
      Array.isArray(registry.pricingRules) &&
      registry.pricingRules.length > 0;
    if (!data || !ok) throw new Error(CONFIG_TEXTS.shapeNotReady);
    return data;
  } catch (error) {
    if (controller.signal.aborted) throw new Error(`timeout after ${LOAD_TIMEOUT_MS} ms`);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

/** Loads the maker's configuration bundle; on any failure keeps the current one. Never rejects. */
export async function loadConfig(): Promise<ConfigBundle> {
  const ticket = ++requested;
  const current = () => {
    if (ticket < answered) return false;
    answered = ticket;
    return true;
  };
  try {
    const data = await fetchBundle();
    if (!current()) return bundle;
    const registry: Registry = {
      ...data.registry,
      models: normalizeModels(data.registry.models) as ModelDef[],
      providers: mergeBuiltinProviders(data.registry.providers),
    };
    const next: ConfigBundle = { ...data, registry };
    if (Array.isArray(data.paramKeys)) {
      paramKeys = [...new Set([...DEFAULT_PARAM_KEYS, ...data.paramKeys.map(String)])];
    }
    bundle = next;
    console.info(
      CONFIG_TEXTS.loaded(
        next.version,
        registry.providers.length,
        Array.isArray(registry.models) ? registry.models.length : 0,
      ),
    );
    setStatus({ source: "backend", error: "", at: Date.now() });
  } catch (error) {
    if (!current()) return bundle;
    const message = messageOf(error, String(error));
    console.info(CONFIG_TEXTS.fallback(message));
    setStatus({ source: "local", error: message, at: Date.now() });
  }
  return bundle;
}
