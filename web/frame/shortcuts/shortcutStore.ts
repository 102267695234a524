import { create } from "zustand";
import { readJSON, writeJSON } from "../storage";
import { buildReverseIndex, effectiveKey, normalizeShortcut, type Overrides } from "./normalize";
import {
  SHORTCUT_GROUPS,
  SHORTCUTS,
  UNKNOWN_SHORTCUT_NAME,
  type ShortcutDef,
  type ShortcutGroup,
} from "./shortcutTable";

const SHORTCUTS_KEY = "kelboShortcuts";

type SetOverrideResult = { ok: true } | { ok: false; conflictId?: string; conflictName: string };

interface ShortcutRow extends ShortcutDef {
  effectiveKey: string;
  hasOverride: boolean;
  effectiveNormKey: string;
}

interface ShortcutState {
  defaults: readonly ShortcutDef[];
  groups: readonly ShortcutGroup[];
  overrides: Overrides;
  getEffectiveKey: (id: string) => string;
  getEffectiveNormKey: (id: string) => string;
  getGroupedList: () => Array<ShortcutGroup & { items: ShortcutRow[] }>;
  setOverride: (id: string, keyText: string) => SetOverrideResult;
  resetOne: (id: string) => void;
  resetAll: () => void;
  getReverseIndex: () => Record<string, string[]>;
}

function isOverrideRecord(value: unknown): boolean {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

export function readOverrides(): Overrides {
  const raw = readJSON<Record<string, unknown>>(SHORTCUTS_KEY, {}, isOverrideRecord);
  const out: Overrides = {};
  for (const [k, v] of Object.entries(raw)) if (typeof v === "string") out[k] = v;
  return out;
}

function hasOverride(overrides: Overrides, id: string): boolean {
  return typeof overrides[id] === "string" && overrides[id] !== "";
}

export const useShortcutStore = create<ShortcutState>()((set, get) => ({
  defaults: SHORTCUTS,
  groups: SHORTCUT_GROUPS,
  overrides: readOverrides(),
  getEffectiveKey: (id) => effectiveKey(id, get().overrides),
  getEffectiveNormKey: (id) => normalizeShortcut(effectiveKey(id, get().overrides)),
  getGroupedList: () => {
    const { overrides } = get();
    return SHORTCUT_GROUPS.map((g) => ({
      ...g,
      items: SHORTCUTS.filter((s) => s.group === g.id).map((s) => {
        const key = effectiveKey(s.id, overrides);
        return {
          ...s,
          effectiveKey: key,
          hasOverride: hasOverride(overrides, s.id),
          effectiveNormKey: normalizeShortcut(key),
        };
      }),
    }));
  },
  setOverride: (id, keyText) => {
    const norm = normalizeShortcut(keyText);
    if (!norm) return { ok: true };
    if (!SHORTCUTS.some((s) => s.id === id))
      return { ok: false, conflictName: UNKNOWN_SHORTCUT_NAME };
    const next = { ...get().overrides, [id]: keyText };
    const holders = (buildReverseIndex(next)[norm] ?? []).filter((other) => other !== id);
    if (holders.length > 0) {
      const conflict = SHORTCUTS.find((s) => s.id === holders[0])!;
      return { ok: false, conflictId: conflict.id, conflictName: conflict.name };
    }
    writeJSON(SHORTCUTS_KEY, next);
    set({ overrides: next });
    return { ok: true };
  },
  resetOne: (id) => {
    const { overrides } = get();
    if (!(id in overrides)) return;
    const next = { ...overrides };
    delete next[id];
    writeJSON(SHORTCUTS_KEY, next);
    set({ overrides: next });
  },
  resetAll: () => {
    writeJSON(SHORTCUTS_KEY, {});
    set({ overrides: {} });
  },
  getReverseIndex: () => buildReverseIndex(get().overrides),
}));
