// Unit tests only: the named arguments each plugin command of the native host reads, with the
// types it accepts, so that the fake shell refuses a call the real host would refuse or misread.
// A key the host does not read is a misreading too: the host silently goes on without it (a
// dialog sent `{options: {...}}` opens as a plain file picker with the program's name as title).

type Kind =
  | "text" // a string, required
  | "text?" // a string, null or absent
  | "bool?" // a boolean, null or absent
  | "count" // a whole number >= 0, required
  | "count?" // a whole number >= 0, null or absent
  | "bytes" // a Uint8Array (sent as the call's binary) or an array of numbers 0..255
  | "texts" // an array of strings, required
  | "filters?" // [{name?: string, extensions?: string[]}], null or absent
  | "any?"; // anything (an event's payload)

type Shape = Record<string, Kind>;

const PATH: Shape = { path: "text" };

const FS: Record<string, Shape> = {
  exists: PATH,
  mkdir: { path: "text", recursive: "bool?" },
  read_text_file: PATH,
  read_file: PATH,
  write_text_file: { path: "text", contents: "text", append: "bool?" },
  write_file: { path: "text", data: "bytes" },
  // `unless`: the version the reader holds; while the file is at it, no contents are answered.
  read_text_file_tagged: { path: "text", unless: "text?", delta: "bool?" },
  // `expected` absent: unconditional; null: the file must not exist yet.
  write_text_file_if: { path: "text", contents: "text", expected: "text?", backup: "bool?" },
  clean_temps: PATH,
  read_dir: PATH,
  remove: { path: "text", recursive: "bool?" },
  rename: { oldPath: "text", newPath: "text" },
  copy_file: { fromPath: "text", toPath: "text" },
  stat: PATH,
  create: PATH,
  open: {
    path: "text",
    read: "bool?",
    write: "bool?",
    append: "bool?",
    truncate: "bool?",
    create: "bool?",
    createNew: "bool?",
  },
  write: { rid: "count", data: "bytes" },
  truncate: { path: "text", len: "count?" },
  ftruncate: { rid: "count", len: "count?" },
  close: { rid: "count" },
};

const WINDOW_NO_ARGS = [
  "title",
  "inner_size",
  "outer_size",
  "inner_position",
  "outer_position",
  "scale_factor",
  "is_fullscreen",
  "is_minimized",
  "is_focused",
  "is_decorated",
  "is_resizable",
  "current_monitor",
  "theme",
  "minimize",
  "toggle_maximize",
  "internal_toggle_maximize",
  "maximize",
  "unmaximize",
  "is_maximized",
  "is_visible",
  "close",
  "hide",
  "show",
  "set_focus",
  "destroy",
  "start_dragging",
  "available_monitors",
  "primary_monitor",
];

export const PLUGIN_ARGS: Record<string, Shape> = {
  ...Object.fromEntries(Object.entries(FS).map(([c, s]) => [`plugin:fs|${c}`, s])),
  "plugin:resources|close": { rid: "count" },
  "plugin:dialog|open": {
    directory: "bool?",
    multiple: "bool?",
    title: "text?",
    defaultPath: "text?",
    filters: "filters?",
  },
  // The save dialog reads neither `directory` nor `multiple`.
  "plugin:dialog|save": { title: "text?", defaultPath: "text?", filters: "filters?" },
  "plugin:path|resolve_directory": { directory: "text", path: "text?" },
  "plugin:path|join": { paths: "texts" },
  "plugin:path|resolve": { paths: "texts" },
  "plugin:path|normalize": PATH,
  "plugin:path|dirname": PATH,
  "plugin:path|basename": { path: "text", ext: "text?" },
  "plugin:path|extname": PATH,
  "plugin:path|is_absolute": PATH,
  ...Object.fromEntries(WINDOW_NO_ARGS.map((c) => [`plugin:window|${c}`, {}])),
  "plugin:window|start_resize_dragging": { direction: "text" },
  "plugin:event|listen": { event: "text" },
  "plugin:event|unlisten": { event: "text" },
  "plugin:event|emit": { event: "text", payload: "any?" },
  // The host has one window: `target` can only name it.
  "plugin:event|emit_to": { target: "text?", event: "text", payload: "any?" },
  "plugin:app|name": {},
  "plugin:app|version": {},
  "plugin:app|identifier": {},
  "plugin:app|framework_version": {},
};

const absent = (v: unknown) => v === undefined || v === null;
const isCount = (v: unknown) => typeof v === "number" && Number.isInteger(v) && v >= 0;
const isTexts = (v: unknown) => Array.isArray(v) && v.every((x) => typeof x === "string");

function fits(kind: Kind, v: unknown): boolean {
  switch (kind) {
    case "text":
      return typeof v === "string";
    case "text?":
      return absent(v) || typeof v === "string";
    case "bool?":
      return absent(v) || typeof v === "boolean";
    case "count":
      return isCount(v);
    case "count?":
      return absent(v) || isCount(v);
    case "bytes":
      return (
        v instanceof Uint8Array ||
        (Array.isArray(v) && v.every((b) => Number.isInteger(b) && b >= 0 && b <= 255))
      );
    case "texts":
      return isTexts(v);
    case "filters?":
      return (
        absent(v) ||
        (Array.isArray(v) &&
          v.every(
            (f) =>
              !!f &&
              typeof f === "object" &&
              !Array.isArray(f) &&
              Object.keys(f).every((k) => k === "name" || k === "extensions") &&
              (absent(f.name) || typeof f.name === "string") &&
              (absent(f.extensions) || isTexts(f.extensions)),
          ))
      );
    case "any?":
      return true;
  }
}

/**
 * Why the native host would refuse or misread this plugin call, or null when it reads it as
 * meant. Commands the host does not have are misread too.
 */
export function pluginCallFault(command: string, args: unknown): string | null {
  const shape = PLUGIN_ARGS[command];
  if (!shape) return `Command ${command} not found`;
  if (!args || typeof args !== "object" || Array.isArray(args))
    return `${command}: arguments must be an object of named values`;
  const given = args as Record<string, unknown>;
  for (const key of Object.keys(given))
    if (!(key in shape)) return `${command}: the host does not read \`${key}\``;
  for (const [key, kind] of Object.entries(shape))
    if (!fits(kind, given[key]))
      return `invalid args \`${key}\` for command \`${command}\`: expected ${kind}`;
  return null;
}
