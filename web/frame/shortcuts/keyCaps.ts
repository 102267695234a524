/** One cap per "+"-separated piece; a trailing empty piece is the "+" key ("Ctrl++" -> Ctrl, +). */
export function keyCaps(text: string): string[] {
  if (!text) return [];
  const pieces = text.split("+").map((p) => p.trim());
  const caps = pieces.filter((p) => p !== "");
  if (pieces[pieces.length - 1] === "") caps.push("+");
  return caps;
}

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta"]);

/** Whether a key-down while recording carries a key to record (not a modifier on its own). */
export function isRecordableKey(key: string | undefined): boolean {
  return !!key && !MODIFIER_KEYS.has(key);
}
