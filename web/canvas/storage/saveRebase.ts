// A save's answer put over what the user did while it ran: the save began from `before`, the
// store now holds `current` (edits made during the save's read and merge), and the save answers
// `saved` (ours with the other side's changes). The user's edits since `before` are merged over
// `saved` by the one merge, as any other side's edits are; a record both changed keeps the
// user's, and the saved version of its file is named, to be kept aside.
import type { Canvas, Project } from "../model/records";
import { mergeCanvasEdits } from "./fileMerge";
import { mergeValue } from "./recordMerge";
import { PROJECT_PART_LABELS } from "./storageTexts";
import { mergeStudio, type NamedRef } from "./studioMerge";

export interface Aside {
  /** The canvas whose saved version goes aside; null for the project file. */
  canvasId: string | null;
  /** For the project file: the parts both changed, as the notice names them. */
  parts: string[];
  records: NamedRef[];
}

// Where the user is (the open canvas) is no edit; the time of the last change is the later one.
const NOT_EDITS = new Set(["canvases", "activeCanvasId", "updatedAt", "unreadableCanvases"]);

export function rebaseOverEdits(
  before: Project,
  current: Project,
  saved: Project,
): { project: Project; asides: Aside[] } {
  const asides: Aside[] = [];
  const parts: string[] = [];
  const records: NamedRef[] = [];
  const patch: Record<string, unknown> = {};
  for (const key of Object.keys(saved) as (keyof Project)[]) {
    if (NOT_EDITS.has(key) || saved[key] === before[key]) continue;
    if (current[key] === before[key]) patch[key] = saved[key];
    else if (key === "studio") {
      const got = mergeStudio(before.studio, current.studio, saved.studio);
      patch.studio = got.studio;
      parts.push(...got.conflicts);
      records.push(...got.named);
    } else {
      const got = mergeValue(before[key], current[key], saved[key]);
      patch[key] = got.value;
      if (got.conflict) {
        const label = PROJECT_PART_LABELS[key] ?? key;
        parts.push(label);
        records.push({ list: "project", id: key, label });
      }
    }
  }
  if (parts.length > 0) asides.push({ canvasId: null, parts, records });
  const was = new Map(before.canvases.map((c) => [c.id, c]));
  const answered = new Map(saved.canvases.map((c) => [c.id, c]));
  const canvases: Canvas[] = [];
  for (const c of current.canvases) {
    const from = was.get(c.id);
    const got = answered.get(c.id);
    // Removed by the other side and not touched here since: the removal is carried.
    if (from && !got && c === from) continue;
    if (!from || !got || got === from) canvases.push(c);
    else if (c === from) canvases.push(got);
    else {
      const merged = mergeCanvasEdits(from, c, got);
      if (merged.conflicts > 0) asides.push({ canvasId: c.id, parts: [], records: [] });
      canvases.push(merged.canvas);
    }
  }
  const have = new Set(current.canvases.map((c) => c.id));
  for (const c of saved.canvases) if (!have.has(c.id) && !was.has(c.id)) canvases.push(c);
  const project = {
    ...current,
    ...patch,
    updatedAt: Math.max(current.updatedAt, saved.updatedAt),
    canvases,
  } as Project;
  if (!project.canvases.some((c) => c.id === project.activeCanvasId) && canvases[0])
    project.activeCanvasId = canvases[0].id;
  return { project, asides };
}
