// JSON values in local storage for the project records: failures are written to the console
// and answered, never thrown, so that a full or refused storage is visible to the caller.

function storage(): Storage {
  return localStorage;
}

/** Writes the value's JSON text under the key; false (and a console line) when that fails. */
export function saveJSON(key: string, value: unknown): boolean {
  try {
    storage().setItem(key, JSON.stringify(value));
    return true;
  } catch (error) {
    console.error("保存失败", error);
    return false;
  }
}

/** The parsed value under the key; null when absent or empty, or (with a console line) unreadable. */
export function loadJSON<T = unknown>(key: string): T | null {
  try {
    const text = storage().getItem(key);
    if (!text) return null;
    return JSON.parse(text) as T;
  } catch (error) {
    console.error("加载失败", error);
    return null;
  }
}
