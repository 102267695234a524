import { VIEW_ONLY_TEXTS } from "../../canvas/model/actionTexts";
import { useAppStore } from "../../canvas/model/appStore";
import { viewingOnly } from "../../canvas/model/canvasChange";

/**
 * Why the studio takes no input (a version opened only to look at), or null when it does: the
 * reason its pages lock their controls for and its buttons that change the story show.
 */
export function useStudioLock(): string | null {
  return useAppStore(viewingOnly) ? VIEW_ONLY_TEXTS.reason : null;
}
