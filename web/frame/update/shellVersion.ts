import { invoke } from "../../bridge/ipc";
import { APP_VERSION } from "../buildInfo";
import { isDesktopMode } from "../runMode";

// The page's compiled constant is the version of whatever front end is running: a resource
// pack carries its own. The shell under it may be older or newer, so in the desktop the shell
// is asked once at boot; everywhere else (browser, phone) the constant is all there is.
let shellVersion: string = APP_VERSION;

const DOTTED = /^\d+(\.\d+)*$/;

/** The installed shell's version: read natively in the desktop, else the compiled constant. */
export function getShellVersion(): string {
  return shellVersion;
}

/** Asks the shell for its version; keeps the constant outside the desktop or when the call fails. */
export async function loadShellVersion(): Promise<string> {
  shellVersion = APP_VERSION;
  if (!isDesktopMode) return shellVersion;
  try {
    const answer = await invoke<unknown>("plugin:app|version");
    if (typeof answer === "string" && DOTTED.test(answer.trim())) shellVersion = answer.trim();
  } catch {
    // an older shell without the command: the constant is the best guess
  }
  return shellVersion;
}
