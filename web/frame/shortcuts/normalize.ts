import { SHORTCUTS } from "./shortcutTable";

const ARROWS: Record<string, string> = {
  "←": "arrowleft",
  "→": "arrowright",
  "↑": "arrowup",
  "↓": "arrowdown",
};

function keyPiece(piece: string): string {
  const p = ARROWS[piece] ?? piece;
  if (p === "escape") return "esc";
  if (p === "=") return "+";
  return p;
}

function join(mods: string[], key: string): string {
  const m = mods.join("-");
  if (!m) return key;
  if (!key) return m;
  return `${m}-${key}`;
}

/** The lower-case form in which key texts and key events are compared ("Ctrl++" -> "ctrl-+"). */
export function normalizeShortcut(text: string): string {
  if (!text) return "";
  const pieces = text.split("+").map((p) => keyPiece(p.trim().toLowerCase()));
  const sawEmpty = pieces.some((p) => p === "");
  const mods: string[] = [];
  let key = "";
  for (const p of pieces.filter((q) => q !== "")) {
    if (["ctrl", "control", "cmd", "command", "meta"].includes(p)) mods.push("ctrl");
    else if (p === "shift") mods.push("shift");
    else if (p === "alt") mods.push("alt");
    else key = p;
  }
  if (!key && sawEmpty) key = "+";
  return join(mods, key);
}

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function eventToShortcut(event: KeyLike): string {
  const mods: string[] = [];
  if (event.ctrlKey || event.metaKey) mods.push("ctrl");
  if (event.shiftKey) mods.push("shift");
  if (event.altKey) mods.push("alt");
  let key = String(event.key ?? "").toLowerCase();
  if (key === " ") key = "space";
  else if (key === "escape") key = "esc";
  else if (key === "=") key = "+";
  return join(mods, key);
}

/** The key text that the settings page records for a key-down ("Ctrl+Shift+G"); Meta is not recorded. */
export function formatRecordedKey(event: KeyLike): string {
  let text = "";
  if (event.ctrlKey) text += "Ctrl+";
  if (event.shiftKey) text += "Shift+";
  if (event.altKey) text += "Alt+";
  return text + (event.key === " " ? "Space" : event.key);
}

export type Overrides = Record<string, string>;

export function effectiveKey(id: string, overrides: Overrides): string {
  const def = SHORTCUTS.find((s) => s.id === id);
  if (!def) return "";
  const o = overrides[id];
  return typeof o === "string" && o ? o : def.defaultKey;
}

export function buildReverseIndex(overrides: Overrides): Record<string, string[]> {
  const index: Record<string, string[]> = {};
  for (const def of SHORTCUTS) {
    const norm = normalizeShortcut(effectiveKey(def.id, overrides));
    (index[norm] ??= []).push(def.id);
  }
  return index;
}
