// The rows of the canvas list: the project's canvases in order, with the canvases whose files
// could not be read back in their places (listed, greyed, never opened), grouped by folder.
import type { LoadedProject } from "../../canvas/storage/projectFormat";

export interface CanvasRow {
  id: string;
  name: string;
  folder: string;
  /** The canvas file could not be read: the row is shown but cannot be opened or edited. */
  unreadable: boolean;
}

export interface CanvasGroup {
  /** The folder name; "" for the last group of canvases without a (known) folder. */
  folder: string;
  /** Whether the group has a head: every named folder, and the last one when there are folders. */
  head: boolean;
  rows: CanvasRow[];
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

function fileName(file: string): string {
  const base = file.split("/").pop() ?? "";
  return base.replace(/\.json$/, "");
}

/** Every canvas in list order, the unreadable ones after the canvas they followed in the file. */
export function canvasRows(project: LoadedProject): CanvasRow[] {
  const rows: CanvasRow[] = project.canvases.map((c) => ({
    id: c.id,
    name: c.name,
    folder: text(c.folder),
    unreadable: false,
  }));
  for (const u of project.unreadableCanvases ?? []) {
    const id = text(u.entry.id);
    const ids = rows.map((r) => r.id);
    const at = u.after === null ? 0 : ids.indexOf(u.after) + 1 || rows.length;
    rows.splice(at, 0, {
      id,
      name: text(u.entry.name) || fileName(text(u.entry.file)) || id,
      folder: text(u.entry.folder),
      unreadable: true,
    });
  }
  return rows;
}

/** The rows whose name contains the search text, case ignored. */
export function searchCanvasRows(rows: CanvasRow[], query: string): CanvasRow[] {
  const q = query.toLowerCase();
  return rows.filter((r) => r.name.toLowerCase().includes(q));
}

/** One group per folder in the project's order, then the canvases of no listed folder. */
export function groupCanvasRows(rows: CanvasRow[], folders: readonly string[]): CanvasGroup[] {
  const known = new Set(folders);
  const groups: CanvasGroup[] = folders.map((folder) => ({
    folder,
    head: true,
    rows: rows.filter((r) => r.folder === folder),
  }));
  groups.push({
    folder: "",
    head: folders.length > 0,
    rows: rows.filter((r) => !known.has(r.folder)),
  });
  return groups;
}
