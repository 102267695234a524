// The user's imported models kept for every scene, in the page's local storage.
import { isLocalModel, LOCAL_MODEL_LIBRARY_KEY, type DirectorAsset } from "./model/records";

export function readLocalModelLibrary(): DirectorAsset[] {
  try {
    const value = JSON.parse(globalThis.localStorage?.getItem(LOCAL_MODEL_LIBRARY_KEY) ?? "[]");
    return Array.isArray(value) ? value.filter(isLocalModel) : [];
  } catch {
    return [];
  }
}

function writeLocalModelLibrary(list: DirectorAsset[]): void {
  try {
    globalThis.localStorage?.setItem(
      LOCAL_MODEL_LIBRARY_KEY,
      JSON.stringify(list.filter(isLocalModel)),
    );
  } catch {
    // the list is a convenience: the scene keeps its own copy of each asset
  }
}

export function addLocalModelLibraryEntry(asset: DirectorAsset): void {
  if (!isLocalModel(asset)) return;
  writeLocalModelLibrary([...readLocalModelLibrary().filter((a) => a.id !== asset.id), asset]);
}

export function removeLocalModelLibraryEntry(assetId: string): void {
  writeLocalModelLibrary(readLocalModelLibrary().filter((a) => a.id !== assetId));
}
