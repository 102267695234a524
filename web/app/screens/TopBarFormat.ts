// The editor top bar's small rules: the width of the project title and the save text.
import type { SaveState } from "../../canvas/model/appStore";
import { TOP_BAR_TEXTS } from "./editorTexts";

const TITLE_MIN = 6;
const TITLE_MAX = 40;

/** The title field's size in characters: wide characters (above U+00FF) count two. */
export function titleWidth(title: string): number {
  let width = 0;
  for (const ch of title) width += (ch.codePointAt(0) ?? 0) > 0xff ? 2 : 1;
  return Math.min(TITLE_MAX, Math.max(TITLE_MIN, width));
}

export interface SaveHint {
  text: string;
  /** Nothing to say yet: the element keeps its text but is not seen. */
  hidden: boolean;
}

/** The save indicator's text: saving, failed, or saved with the time of the last save. */
export function saveHint(state: SaveState, lastSavedAt: number | null): SaveHint {
  if (state === "saving") return { text: TOP_BAR_TEXTS.saving, hidden: false };
  if (state === "error") return { text: TOP_BAR_TEXTS.saveFailed, hidden: false };
  if (lastSavedAt) {
    const time = new Date(lastSavedAt).toLocaleTimeString("zh-CN", {
      hour: "2-digit",
      minute: "2-digit",
      hour12: false,
    });
    return { text: `${TOP_BAR_TEXTS.saved} ${time}`, hidden: false };
  }
  return { text: TOP_BAR_TEXTS.saved, hidden: true };
}
