// The scene's cache in local storage: the scene of a page without a project folder, and for one
// with a folder the version of its file the cached scene sits on and whether it holds more.
import { readLocalModelLibrary } from "./localLibrary";
import { parseEditorSnapshot } from "./model/project";
import { SCENE_STORAGE_KEY, sceneStorageKey, type EditorSnapshot } from "./model/records";
import { sceneText, session } from "./sceneSession";

/**
 * Which version of a scene file a text is: the local cache names the version of the file its
 * scene sits on, so that it is picked over the file by version, never by the two sides' clocks.
 */
export function sceneVersionOf(text: string | null): string | null {
  if (text === null) return null;
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  return `${text.length}:${(h >>> 0).toString(16)}`;
}

/**
 * The cache's text: the scene, the version of the file it sits on (null: none was there) and
 * whether it holds edits that file does not.
 */
export function cacheText(sceneFileText: string, over: string | null, unsaved: boolean): string {
  // The scene's text with two keys more, without parsing a large scene again at every write.
  const end = sceneFileText.lastIndexOf("}");
  const meta = `"over":${JSON.stringify(over)},"unsaved":${unsaved}`;
  const empty = /^\s*\{\s*$/.test(sceneFileText.slice(0, end));
  return `${sceneFileText.slice(0, end)}${empty ? "" : ","}${meta}}`;
}

export interface Found {
  snapshot: EditorSnapshot;
  savedAt: number;
  /** Cache only: the version of the file its scene sits on; undefined when it does not say. */
  over?: string | null;
  unsaved?: boolean;
  text?: string;
}
export const savedAtOf = (value: unknown) => {
  const t = (value as { savedAt?: unknown } | null)?.savedAt;
  return typeof t === "number" && Number.isFinite(t) ? t : 0;
};

export function readCache(key: string, withLibrary = true): Found | null {
  try {
    const text = globalThis.localStorage?.getItem(key);
    if (!text) return null;
    const value = JSON.parse(text) as unknown;
    const snapshot = parseEditorSnapshot(value, withLibrary ? readLocalModelLibrary() : []);
    if (!snapshot) return null;
    const meta = value as { over?: unknown; unsaved?: unknown };
    const over =
      typeof meta.over === "string" || meta.over === null
        ? (meta.over as string | null)
        : undefined;
    return { snapshot, savedAt: savedAtOf(value), over, unsaved: meta.unsaved === true, text };
  } catch {
    return null;
  }
}

/** The stored snapshot of a scope, with the local model library merged when asked for. */
export function loadEditorSnapshot(
  options: { scope?: string | null; includeLocalModels?: boolean } = {},
): EditorSnapshot | null {
  const key = sceneStorageKey(options.scope ?? currentScope());
  return readCache(key, options.includeLocalModels === true)?.snapshot ?? null;
}

/**
 * Writes the snapshot under the current scope's key at once. Unlike the coalesced writes it
 * throws when local storage refuses (full or missing), for the caller to report.
 */
export function saveEditorSnapshot(snapshot: EditorSnapshot): void {
  if (!globalThis.localStorage) throw new Error("本地存储不可用");
  globalThis.localStorage.setItem(
    session.origin?.cacheKey ?? sceneStorageKey(currentScope()),
    sceneText(snapshot),
  );
}

/** The scope of a scene without a project folder (trimmed; empty means none). */
export function setSceneStorageScope(id: string | null | undefined): void {
  session.origin = { projectId: null, dir: null, cacheKey: sceneStorageKey(id ?? "") };
}
const currentScope = () => {
  const key = session.origin?.cacheKey ?? SCENE_STORAGE_KEY;
  return key.startsWith(`${SCENE_STORAGE_KEY}:`) ? key.slice(SCENE_STORAGE_KEY.length + 1) : "";
};

export function cachedScenes(except: string): EditorSnapshot[] {
  const out: EditorSnapshot[] = [];
  const storage = globalThis.localStorage;
  if (!storage) return out;
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (
      !key ||
      key === except ||
      !(key === SCENE_STORAGE_KEY || key.startsWith(`${SCENE_STORAGE_KEY}:`))
    )
      continue;
    const found = readCache(key);
    if (found) out.push(found.snapshot);
  }
  return out;
}
