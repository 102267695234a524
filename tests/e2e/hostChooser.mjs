// The host's own file choosers (GTK's), driven with real keys as a user would.
//
// Two things make a typed path unreliable on a loaded machine, and every helper here avoids
// them: a chooser opened on its list of recent files takes no typed location (so each starts
// from the home folder), and characters without a key on the keyboard (Chinese, say) are typed
// by rebinding a spare key for each one, which the chooser can read after the key was unbound
// again and so drop. Paths typed here are therefore ASCII; a file whose own name is not is
// picked as the only file of an ASCII-named folder, through the chooser's own completion.
import { sleep, waitFor, x11 } from "./harness.mjs";

const isAscii = (text) => /^[\x20-\x7e]*$/.test(text);

/** Visible windows whose name matches `name` (a regular expression, as xdotool takes it). */
const visible = (desktop, name) =>
  x11(desktop, "xdotool", ["search", "--onlyvisible", "--name", name]).split("\n").filter(Boolean);

/** The host's chooser titled `title`: the first visible window of that name. */
export const chooserTitled = (desktop, title, ms = 60000) =>
  waitFor(() => visible(desktop, `^${title}$`)[0], `the chooser titled ${title}`, ms);

/** A chooser of the program's besides its `main` window, whose name matches `pattern`. */
export const chooserBeside = (desktop, main, pattern, ms = 60000) =>
  waitFor(
    () => visible(desktop, ".").find((w) => w !== main && pattern.test(x11(desktop, "xdotool", ["getwindowname", w]))),
    "the host's chooser",
    ms,
  );

/**
 * Focuses `dialog`, leaves its list of recent files for the home folder and types `text` into
 * its location field. Keys go to the focused window: GTK takes no synthetic events sent to one.
 */
async function typeLocation(desktop, dialog, text) {
  if (!isAscii(text)) throw new Error(`type only ASCII into a chooser, not ${text}`);
  x11(desktop, "xdotool", ["windowactivate", "--sync", dialog]);
  x11(desktop, "xdotool", ["windowfocus", "--sync", dialog]);
  // The chooser takes keys once it has drawn; a busy machine needs a while.
  await sleep(1000);
  x11(desktop, "xdotool", ["key", "alt+Home"]);
  await sleep(500);
  x11(desktop, "xdotool", ["key", "ctrl+l"]);
  await sleep(300);
  x11(desktop, "xdotool", ["type", "--delay", "20", text]);
}

/** Presses Return on `dialog` while it stays up, until it closes. */
async function returnUntilClosed(desktop, dialog, name, { shot, ms = 60000 } = {}) {
  await waitFor(async () => {
    if (!visible(desktop, ".").includes(dialog)) return true;
    shot?.(`${name}-${Date.now()}`);
    x11(desktop, "xdotool", ["windowactivate", "--sync", dialog]);
    x11(desktop, "xdotool", ["key", "Return"]);
    await sleep(1000);
    return false;
  }, `the ${name} to close`, ms);
}

/**
 * Types `dir` into the host's folder chooser titled `title` and chooses it; Return is pressed
 * again while the chooser stays up (the first may only have completed the name). `shot(name)`,
 * when given, keeps a screenshot of the chooser as typed and of each retry.
 */
export async function chooseFolderInDialog(desktop, title, dir, { shot } = {}) {
  const dialog = await chooserTitled(desktop, title);
  await typeLocation(desktop, dialog, dir);
  // The chooser completes the name with a selected "/", which would take Return into the
  // folder instead of choosing it.
  await sleep(800);
  x11(desktop, "xdotool", ["key", "Delete"]);
  await sleep(300);
  shot?.("dialog");
  x11(desktop, "xdotool", ["key", "Return"]);
  await returnUntilClosed(desktop, dialog, "folder dialog", { shot });
}

/**
 * Opens the only file of the ASCII-named `folder` in the host's open `dialog`: the folder's path
 * is typed with its "/" and the chooser completes the file's name. A Return that came before the
 * completion only enters the folder, where the same typing completes it again; so the path is
 * typed again while the chooser stays up, three times at most.
 */
export async function openOnlyFileIn(desktop, dialog, folder, { shot } = {}) {
  for (let attempt = 1; attempt <= 3; attempt++) {
    await typeLocation(desktop, dialog, `${folder}/`);
    await sleep(1000);
    shot?.(`open-${attempt}`);
    x11(desktop, "xdotool", ["key", "Return"]);
    const closed = await waitFor(() => !visible(desktop, ".").includes(dialog), "the open dialog to close", 15000).catch(
      () => false,
    );
    if (closed) return;
  }
  throw new Error(`the open dialog did not take the file in ${folder}`);
}

/**
 * Opens `file` (an ASCII path) in the host's open `dialog`, typed whole into its location field;
 * Return is pressed again while the chooser stays up (the first may only complete the name).
 */
export async function openPathInDialog(desktop, dialog, file, { shot } = {}) {
  await typeLocation(desktop, dialog, file);
  await sleep(800);
  shot?.("open-path");
  x11(desktop, "xdotool", ["key", "Return"]);
  await returnUntilClosed(desktop, dialog, "open dialog", { shot });
}

/**
 * Answers the host's save `dialog` with `file`: its name field has the focus and takes a whole
 * path, which replaces the name the program offered.
 */
export async function saveAsInDialog(desktop, dialog, file) {
  if (!isAscii(file)) throw new Error(`type only ASCII into a chooser, not ${file}`);
  x11(desktop, "xdotool", ["windowactivate", "--sync", dialog]);
  x11(desktop, "xdotool", ["windowfocus", "--sync", dialog]);
  await sleep(800);
  x11(desktop, "xdotool", ["key", "ctrl+a"]);
  x11(desktop, "xdotool", ["type", "--delay", "20", file]);
  await sleep(300);
  x11(desktop, "xdotool", ["key", "Return"]);
}
