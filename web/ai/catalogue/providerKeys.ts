/**
 * The user's provider records ("varneProviders") and the keys that go with them.
 *
 * Desktop: the keys live in the operating system's secret store (one secret holding the map of
 * provider id to key), read into memory at boot and written through in order; the stored
 * records never hold `apiKey`. Some keys rent and destroy billed machines, and any page script
 * can read local storage. Without a secret service, new keys stay in memory until the program
 * quits, and the user is told once.
 *
 * Phone and plain browser: the records keep their `apiKey` in local storage.
 */
import {
  flushSecretWrites,
  readSecret,
  resetSecretStoreForTests,
  secretMemory,
  secretState,
  usesSecretStore,
  writeSecret,
} from "../../frame/api/secretStore";
import { readText, writeText } from "../../frame/storage";

export const PROVIDERS_KEY = "varneProviders";
const MODELS_V2_KEY = "varneModelsV2";
const PROVIDER_KEYS_SECRET = "varneProviderKeys";

// Configuration: the APIMart gateway's former and current origins.
const APIMART_FORMER_ORIGIN = "https://api.apimart.io";
const APIMART_ORIGIN = "https://api.apimart.ai";

export interface ProviderRecord {
  apiKey?: string;
  baseUrl?: string;
  models?: unknown[];
  mediaModels?: unknown[];
  cloudModels?: unknown[];
  [key: string]: unknown;
}

type RecordMap = Record<string, ProviderRecord>;

const keys = secretMemory();

/**
 * Every key the user keeps, whatever its shape, to be masked wherever it would be logged, kept
 * or shown: a provider may echo it in an error message.
 */
export function providerKeySecrets(): unknown[] {
  const stored = Object.values(readMap() ?? {}).map((r) => (isObject(r) ? r.apiKey : undefined));
  return [...keys.memory.values(), ...stored];
}

/** Who tells the user that keys will not be remembered (the store's toast). */
export function setProviderKeyNotice(notice: () => void): void {
  keys.setNotice(notice);
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  !!v && typeof v === "object" && !Array.isArray(v);

/** The stored map; null when it is absent, broken or not a map. */
function readMap(): RecordMap | null {
  const text = readText(PROVIDERS_KEY);
  if (text === null) return null;
  try {
    const v: unknown = JSON.parse(text);
    return isObject(v) ? (v as RecordMap) : null;
  } catch {
    return null;
  }
}

/** The map for a write: absent means empty; a broken value makes the write fail. */
function readMapForWrite(): RecordMap {
  const text = readText(PROVIDERS_KEY);
  if (text === null) return {};
  const v: unknown = JSON.parse(text);
  if (!isObject(v)) throw new Error(`${PROVIDERS_KEY} is not a map`);
  return v as RecordMap;
}

/** The user's provider records in stored order (the picker lists them first); null when broken. */
export function readProviderMap(): RecordMap | null {
  if (readText(PROVIDERS_KEY) === null) return {};
  const map = readMap();
  if (!map || !usesSecretStore()) return map;
  const out: RecordMap = {};
  for (const [id, record] of Object.entries(map)) {
    out[id] = isObject(record) ? withKey(id, record) : record;
  }
  return out;
}

function withKey(id: string, record: ProviderRecord): ProviderRecord {
  const key = keys.memory.get(id);
  if (key) return { ...record, apiKey: key };
  const { apiKey: _stored, ...rest } = record;
  // A key an older build left in the record counts until the secret store has taken it.
  return typeof _stored === "string" && _stored ? record : rest;
}

export function providerKey(providerId: string): string {
  try {
    if (usesSecretStore() && keys.memory.has(providerId)) return keys.memory.get(providerId) ?? "";
    const key = readMap()?.[providerId]?.apiKey;
    return typeof key === "string" ? key : "";
  } catch {
    return "";
  }
}

export function readProviderRecord(providerId: string): ProviderRecord | null {
  const record = readMap()?.[providerId];
  if (!isObject(record)) return null;
  const out: ProviderRecord = usesSecretStore() ? withKey(providerId, record) : { ...record };
  if (providerId === "apimart" && typeof out.baseUrl === "string") {
    out.baseUrl = out.baseUrl.split(APIMART_FORMER_ORIGIN).join(APIMART_ORIGIN);
  }
  return out;
}

function writeKeysThrough(): Promise<boolean> {
  const map = Object.fromEntries(keys.memory);
  return writeSecret(PROVIDER_KEYS_SECRET, keys.memory.size > 0 ? JSON.stringify(map) : "");
}

/** Replaces one provider's record. Throws (and writes nothing) when the stored map is broken. */
export function writeProviderRecord(providerId: string, record: ProviderRecord): void {
  const map = readMapForWrite();
  const key = typeof record.apiKey === "string" ? record.apiKey.trim() : "";
  if (!usesSecretStore()) {
    map[providerId] = { ...record, apiKey: key };
    writeText(PROVIDERS_KEY, JSON.stringify(map));
    return;
  }
  const { apiKey: _key, ...rest } = record;
  // Without a secret store, a key an older build left in the record stays where it is while it
  // is still the key in use: moving it into memory alone would lose it when the program quits.
  const left = map[providerId]?.apiKey;
  const keepLeft =
    secretState() === "unavailable" && !!key && typeof left === "string" && left.trim() === key;
  map[providerId] = keepLeft ? { ...rest, apiKey: left } : rest;
  writeText(PROVIDERS_KEY, JSON.stringify(map));
  if (keys.remember(providerId, key)) void writeKeysThrough();
}

/**
 * Desktop: reads the keys from the secret store once, before the first draw. Keys that an older
 * build left in the records are taken over, and removed from the records only once the secret
 * store has them, so that none is lost. Never fails; later calls answer the first one's promise.
 */
export function loadProviderKeys(): Promise<void> {
  if (!usesSecretStore()) return Promise.resolve();
  return keys.loadOnce(async () => {
    const stored = await readSecret(PROVIDER_KEYS_SECRET);
    if (stored) {
      try {
        const map: unknown = JSON.parse(stored);
        if (isObject(map)) {
          for (const [id, key] of Object.entries(map)) {
            if (typeof key === "string") keys.adopt(id, key);
          }
        }
      } catch {
        // an unreadable secret holds no keys
      }
    }
    const records = readMap() ?? {};
    const legacy: string[] = [];
    for (const [id, record] of Object.entries(records)) {
      const key = isObject(record) && typeof record.apiKey === "string" ? record.apiKey.trim() : "";
      if (!key) continue;
      legacy.push(id);
      keys.adopt(id, key);
    }
    if (legacy.length === 0 || secretState() === "unavailable") return;
    if (!(await writeKeysThrough())) return;
    const now = readMap();
    if (!now) return;
    for (const id of legacy) {
      const record = now[id];
      if (isObject(record) && "apiKey" in record) {
        const { apiKey: _moved, ...rest } = record;
        now[id] = rest;
      }
    }
    writeText(PROVIDERS_KEY, JSON.stringify(now));
  });
}

/** Resolves once every key write issued so far has been answered. */
export function flushProviderKeyWrites(): Promise<void> {
  return flushSecretWrites();
}

/**
 * One-time removal of the text and media model rows of an older layout; retried at the next
 * start when anything fails.
 */
export function migrateModelRows(): void {
  try {
    if (readText(MODELS_V2_KEY) !== null) return;
    const text = readText(PROVIDERS_KEY);
    if (text !== null) {
      const map: unknown = JSON.parse(text);
      if (!isObject(map)) return;
      for (const record of Object.values(map)) {
        if (isObject(record)) {
          delete record.models;
          delete record.mediaModels;
        }
      }
      if (!writeText(PROVIDERS_KEY, JSON.stringify(map))) return;
    }
    writeText(MODELS_V2_KEY, "1");
  } catch {
    // left for the next start
  }
}

/** Tests only: start over as a fresh page in the given mode. */
export function resetProviderKeysForTests(desktop: boolean): void {
  resetSecretStoreForTests(desktop);
  keys.reset();
}
