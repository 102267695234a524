// A ComfyUI machine's messages name paths of its own disk; the user is shown them without.
/**
 * A folder name inside a path: words with blanks between them ("Wei Zhang", "My  Models"). A
 * blank right before a slash ends the path, so the words of a sentence around it stay.
 */
const SEGMENT = String.raw`[^\s'"/\\:]+(?: +[^\s'"/\\:]+)*`;
/** A path's folders: from its root (a drive, "/", "\\", "~/") up to its last slash. */
const SERVER_FOLDERS = new RegExp(
  String.raw`(?<![\w:/\\.~])(?:[A-Za-z]:|~)?[/\\]{1,2}(?:${SEGMENT}[/\\])+`,
  "g",
);
/** A quoted path, whose folders may hold any blanks: all of it up to its last slash. */
const QUOTED_FOLDERS = /(['"])(?:[A-Za-z]:[/\\]|[/\\]|~[/\\])[^'"\n]*[/\\]/g;
/** A file URL's host and folders ("file:///srv/…/", "file://nas/share/", "file:///C:/…/"). */
const FILE_URL_FOLDERS = new RegExp(
  String.raw`\bfile:(?:[/\\]{2}[^\s'"/\\]*)?[/\\](?:[A-Za-z]:[/\\])?(?:${SEGMENT}[/\\])*`,
  "gi",
);

/**
 * The text with every match of `pattern` taken out, save its first group when it has one (a
 * quote that opened the path). A path that stood between two blanks (one that ends in a folder)
 * takes one of them along, so that no double blank is left where it was.
 */
function takeOut(text: string, pattern: RegExp): string {
  let out = "";
  let at = 0;
  for (const m of text.matchAll(pattern)) {
    const start = m.index;
    let end = start + m[0].length;
    const before = out + text.slice(at, start);
    if (/(^|[ \t])$/.test(before) && !m[1]) while (text[end] === " " || text[end] === "\t") end++;
    out = before + (m[1] ?? "");
    at = end;
  }
  return out + text.slice(at);
}

/**
 * An instance's reason without its own folders: "cannot identify image file
 * '/root/ComfyUI/input/broken.png'" reads "… 'broken.png'". The folders say nothing to the
 * user and show how the machine is laid out, and whose it is (a user folder names its owner),
 * to whoever sees the message. The server's trailing newline goes too.
 */
export function withoutServerPaths(text: string): string {
  let out = takeOut(text, FILE_URL_FOLDERS);
  out = takeOut(out, QUOTED_FOLDERS);
  return takeOut(out, SERVER_FOLDERS).trim();
}
