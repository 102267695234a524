// A story started from a text: the idea box, a pasted script or an imported file become a new
// project whose production studio starts from that text.
import { useAppStore } from "../../canvas/model/appStore";
import { isDesktopShell } from "../../canvas/storage/modeFlags";
import { readText } from "../../frame/storage";
import { useStudioStore } from "../../studio/studioStore";
import { readLastParent, defaultParentDir, storeLastParent } from "./projectFolders";
import { WORKBENCH_TEXTS as T } from "./viewTexts";
import { messageOf } from "../../frame/messageOf";

export const HOME_TEXT_MODEL_KEY = "kelbo:homeTextModel";
/** The studio keeps this many characters of its source text: the stored format. */
export const SOURCE_LIMIT = 50000;
const NAME_FROM_TEXT = 20;
/** From this many characters a typed text counts as a pasted script. */
const PASTE_FROM = 200;

export type SourceType = "idea" | "paste" | "file" | "novel";

/** The name given, else the text's first characters on one line, else the unnamed name. */
function sourceProjectName(text: string, name?: string): string {
  const given = String(name ?? "").trim();
  if (given) return given;
  return text.replace(/\s+/g, " ").slice(0, NAME_FROM_TEXT) || T.unnamedProject;
}

/** The idea box's type for a trimmed text. */
export const ideaType = (text: string): SourceType =>
  text.length >= PASTE_FROM ? "paste" : "idea";

/** A file name without its extension, trimmed, else the unnamed name. */
export function nameFromFile(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const base = (dot > 0 ? fileName.slice(0, dot) : fileName).trim();
  return base || T.unnamedProject;
}

export interface SourceOptions {
  name?: string;
  /** The folder picked in a dialog; on the desktop only. */
  dir?: string;
  /** The workbench's chosen parent folder. */
  chosenDir?: string;
  tab?: string;
  onToast: (text: string) => void;
  /** Told the folder used, so the workbench can show it as the chosen one. */
  onDirUsed?: (dir: string) => void;
}

/** Creates the project and hands its text to the studio; false (after a toast) on failure. */
export async function createFromSource(
  text: string,
  type: SourceType,
  options: SourceOptions,
): Promise<boolean> {
  try {
    const name = sourceProjectName(text, options.name);
    let dir = "";
    if (isDesktopShell)
      dir = options.dir || options.chosenDir || readLastParent() || (await defaultParentDir());
    const before = useAppStore.getState().activeProjectId;
    const count = useAppStore.getState().projects.length;
    await useAppStore.getState().createProject(name, dir || null);
    const s = useAppStore.getState();
    // Without a folder the desktop creates nothing: the studio text must not land elsewhere.
    if (s.projects.length === count && s.activeProjectId === before)
      throw new Error(T.createFailed);
    if (isDesktopShell && dir) {
      storeLastParent(dir);
      options.onDirUsed?.(dir);
    }
    const modelKey = readText(HOME_TEXT_MODEL_KEY);
    s.updateStudio((studio) => {
      return {
        pendingSource: { type, text: text.slice(0, SOURCE_LIMIT) },
        ...(modelKey
          ? { featureModelPrefs: { ...studio.featureModelPrefs, outline: modelKey } }
          : {}),
        stepDone: { ...studio.stepDone, creative: true },
      };
    });
    s.setStudioView(true);
    // The rest of a longer text is not kept: the user hears of it.
    if (text.length > SOURCE_LIMIT) options.onToast(T.tooLong);
    const tab = options.tab ?? "creative";
    setTimeout(() => useStudioStore.getState().setActiveTab(tab), 0);
    return true;
  } catch (error) {
    options.onToast(messageOf(error, T.createFailed));
    return false;
  }
}
