// A provider's configuration status on a settings page, read from storage at every render.
import { providerModelRows } from "./modelRegistry";
import { readProviderRecord, type ProviderRecord } from "./providerKeys";
import { PROVIDER_SETTINGS_TEXTS as T } from "./texts";
import type { SettingsKind } from "./types";

export const LIST_KEYS: Record<SettingsKind, "models" | "mediaModels" | "cloudModels"> = {
  text: "models",
  media: "mediaModels",
  cloud: "cloudModels",
};

export function savedRows(record: ProviderRecord | null, kind: SettingsKind): unknown {
  return record?.[LIST_KEYS[kind]];
}

export function providerStatus(
  providerId: string,
  kind: SettingsKind,
): { on: boolean; text: string } {
  const record = readProviderRecord(providerId);
  const hasKey = typeof record?.apiKey === "string" && record.apiKey !== "";
  if (kind === "cloud")
    return hasKey ? { on: true, text: T.configured } : { on: false, text: T.notConfigured };
  const enabled = providerModelRows(savedRows(record, kind), providerId, kind).filter(
    (r) => r.enabled || r.pinned,
  ).length;
  return hasKey && enabled > 0
    ? { on: true, text: T.configuredModels(enabled) }
    : { on: false, text: T.notConfigured };
}
