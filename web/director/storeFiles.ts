// The files a placement or a paste brings into the scene's store. The copies run after the edit
// (the store stays synchronous); the "settled" promises let the scene's writer and tests wait.
import type { DirectorAsset } from "./model/records";
import { directorFileStore } from "./fileStore";

// A library model placed in a scene kept in a folder has its file copied there, so that the
// folder holds everything its scene names. The copy runs after the placement (the store stays
// synchronous); `libraryCopiesSettled` lets the scene's writer and tests wait for it.
const libraryCopies = new Set<Promise<void>>();
export function copyLibraryFile(asset: DirectorAsset) {
  if (!asset.storageKey) return;
  // The scene placed into now: another project's scene may be on the stage by the time it runs.
  const target = directorFileStore();
  const copy = import("./sceneFiles")
    .then((m) => m.placeLibraryModel(asset, undefined, target))
    .then(
      () => {},
      (error: unknown) => console.warn("[director] 模型文件复制失败", error),
    )
    .finally(() => libraryCopies.delete(copy));
  libraryCopies.add(copy);
}
export const libraryCopiesSettled = () => Promise.all([...libraryCopies]).then(() => {});

// The copied objects' files as the scene they were copied from holds them: a paste into a scene
// kept elsewhere (another project's folder) puts them into that scene's store.
let clipboardFiles = new Map<string, Promise<Blob | null>>();
export function holdClipboardFiles(keys: string[]) {
  clipboardFiles = new Map();
  const from = directorFileStore();
  if (!from) return;
  for (const key of new Set(keys))
    clipboardFiles.set(
      key,
      from.get(key).catch(() => null),
    );
}
const clipboardCopies = new Set<Promise<void>>();
export function placeClipboardFiles(records: { storageKey?: string; fileName: string }[]) {
  const store = directorFileStore();
  if (!store) return;
  for (const r of records) {
    const key = r.storageKey;
    const held = key ? clipboardFiles.get(key) : undefined;
    if (!key || !held) continue;
    const copy = (async () => {
      if (await store.get(key).catch(() => null)) return;
      const blob = await held;
      if (!blob) return;
      const named = (blob as File).name
        ? blob
        : new File([blob], r.fileName || `${key}.bin`, { type: blob.type });
      await store.put(key, named);
    })()
      .catch((error: unknown) => console.warn("[director] 粘贴的模型文件复制失败", error))
      .finally(() => clipboardCopies.delete(copy));
    clipboardCopies.add(copy);
  }
}
export const clipboardCopiesSettled = () => Promise.all([...clipboardCopies]).then(() => {});
