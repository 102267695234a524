// The project's one save state: its canvases and project file (the autosave) and its director
// scene (written apart) are all the project's files, and a failure of any of them is a failure
// of the project's save, shown and offered to be saved elsewhere wherever the user is.
import { useAppStore } from "./appStore";
import { PROJECT_TEXTS } from "./projectTexts";
import type { AppState, SaveState } from "./storeTypes";

export interface ProjectSave {
  state: SaveState;
  /** Why it failed; kept while a new pass is under way, empty once one went through. */
  error: string;
}

export function projectSave(
  s: Pick<
    AppState,
    "saveState" | "saveError" | "sceneSaveError" | "sceneSaveProject" | "activeProjectId"
  >,
): ProjectSave {
  if (s.saveState === "error") return { state: "error", error: s.saveError };
  // The canvas saving or saved says nothing of a scene that could not be written.
  if (s.sceneSaveError && s.sceneSaveProject === s.activeProjectId)
    return { state: "error", error: s.sceneSaveError };
  return { state: s.saveState, error: s.saveError };
}

/** "另存到…" as the top bar and the desk offer it: a failure is told, as the save's own line is. */
export async function saveElsewhereOrTell(): Promise<void> {
  const s = useAppStore.getState();
  try {
    await s.saveProjectElsewhere();
  } catch (error) {
    s.showToast(
      error instanceof Error && error.message ? error.message : PROJECT_TEXTS.saveElsewhereFailed,
    );
  }
}
