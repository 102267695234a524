// The director's scene persistence shares this: its file names and texts, which scene is on the
// stage and where its writes go, and what this page last read or wrote of each scene file.
import { jsonText, type FileTag } from "../canvas/storage/fileAccess";
import { storedSnapshot } from "./model/project";
import { sceneStorageKey, type EditorSnapshot } from "./model/records";
import { type SceneProjectRef } from "./store";

export const SCENE_FOLDER = "director";
export const SCENE_FILE = "director/scene.json";
export const SCENE_WRITE_EVERY_MS = 1000;
/** How often an open scene's file is looked at for the other side's saves. */
export const SCENE_PICK_UP_EVERY_MS = 5000;

export const SCENE_TEXTS = {
  saveFailed: (reason: string) => `导演台场景保存失败：${reason}`,
  unsavedName: "导演台场景",
  quotaFull: "本地存储空间已满，导演台场景未能保存",
  conflictKept: (file: string) =>
    `导演台场景在另一端也有修改，两边改了同一处，对方的版本已另存为 ${file}，可载入查看`,
  unreadableKept: (reason: string, file: string) =>
    `导演台场景文件无法读取（${reason}），原文件已另存为 ${file}，不会被覆盖`,
  readFailed: (reason: string) => `导演台场景文件读取失败：${reason}`,
  cacheKept: (file: string) =>
    `这台设备上未保存的导演台修改与另一端后来保存的版本不同，这边的版本已另存为 ${file}，可载入查看`,
  newerVersion: (version: unknown) => `由更新版本的程序保存，版本 ${String(version)}`,
  damaged: "文件已损坏",
  notScene: "内容不是导演台场景",
  copyUnreadable: (file: string) => `无法载入 ${file}：文件已无法读取`,
  copyElsewhere: "这份副本属于另一个项目，请先打开该项目的导演台",
} as const;

/** Where the scene on the stage is written: its project's folder and its cache key. */
export interface Origin {
  projectId: string | null;
  dir: string | null;
  cacheKey: string;
}

export const urlScope = () => {
  try {
    return new URLSearchParams(globalThis.location?.search ?? "").get("instanceId")?.trim() ?? "";
  } catch {
    return "";
  }
};

/** Which scene is on the stage, where its writes go and the write waiting for its second. */
export const session: {
  /** Where edits of the stage are written; null once its project was deleted. */
  origin: Origin | null;
  /** The origin whose scene is on the stage, once one was opened. */
  live: Origin | null;
  pending: { snapshot: EditorSnapshot; origin: Origin } | null;
  timer: ReturnType<typeof setTimeout> | null;
  /** The write or look at the file under way; each waits for the one before. */
  writing: Promise<void> | null;
  /** While a snapshot read from the file is put on the stage: it needs no writing back. */
  applyingRead: boolean;
  /** Failed writes in a row: the next try waits longer, until one lands. */
  failures: number;
  retryTimer: ReturnType<typeof setTimeout> | null;
  /** Whether the persistence is in place (retries only then). */
  installed: boolean;
  /** Every write stopped for the rest of the page's life. */
  suspended: boolean;
  /** The scene being read for the stage, until it is on it. */
  opening: { origin: Origin; done: Promise<void> } | null;
} = {
  // The scope of a page without a project is read once, when the page loads.
  origin: { projectId: null, dir: null, cacheKey: sceneStorageKey(urlScope()) },
  live: null,
  pending: null,
  timer: null,
  writing: null,
  applyingRead: false,
  failures: 0,
  retryTimer: null,
  installed: false,
  suspended: false,
  opening: null,
};

export const sameOrigin = (a: Origin | null, b: Origin | null) =>
  !!a && !!b && a.projectId === b.projectId && a.dir === b.dir && a.cacheKey === b.cacheKey;

export function originOf(
  instanceId: string | null | undefined,
  project: SceneProjectRef | null,
): Origin {
  if (project?.dir)
    return { projectId: project.id, dir: project.dir, cacheKey: sceneStorageKey(project.id) };
  const scope = (instanceId ?? "").trim() || project?.id || "";
  return { projectId: project?.id ?? null, dir: null, cacheKey: sceneStorageKey(scope) };
}

export const isQuota = (error: unknown) => {
  const e = error as { name?: string; code?: number } | null;
  return (
    e?.name === "QuotaExceededError" ||
    e?.name === "NS_ERROR_DOM_QUOTA_REACHED" ||
    e?.code === 22 ||
    e?.code === 1014
  );
};

// ---- what this page knows of each scene file ----

/**
 * The version of a scene file this page last read or wrote. `expected` conditions the next
 * write: a tag; null when the file was known to be absent; undefined when the other side sends
 * no versions (an older desktop), where the text last seen is compared instead.
 */
export interface FileState {
  known: boolean;
  expected: FileTag | null | undefined;
  /** The file's text as last read or written. */
  seen: string | null;
  /** The scene of that text: what both sides' edits are merged over. */
  base: EditorSnapshot | null;
  /** The main file could not be read and its ".bak" served: the next write keeps that ".bak". */
  fromBak: boolean;
}
export const fileStates = new Map<string, FileState>();
export const unknownState = (): FileState => ({
  known: false,
  expected: undefined,
  seen: null,
  base: null,
  fromBak: false,
});
export const stateOf = (path: string) => {
  let state = fileStates.get(path);
  if (!state) fileStates.set(path, (state = unknownState()));
  return state;
};

/** A snapshot as the text of the scene's file and cache, stamped with when it was written. */
export const sceneText = (snapshot: EditorSnapshot) =>
  jsonText({ ...storedSnapshot(snapshot), savedAt: Date.now() });
