// The records of a project folder as its files hold them: the texts this page writes of a canvas
// and of the project file, the canvases read from their files, and what the loaders, the merge
// and the reload share in turning a file's records into the project's.
import { RUNTIME_NODE_KEYS, type Canvas, type CanvasNode } from "../model/records";
import { normalizeStudio } from "../../studio/model/studioRecord";
import { frameHost } from "../../frame/frameHost";
import { cachedText, readRemembered, readTaggedJSON } from "./diskMemory";
import { indentedJson } from "./jsonWriter";
import { projectPath } from "./paths";
import {
  canvasFileOf,
  canvasFileRecord,
  canvasFromFile,
  isCanvasFile,
  isProjectFile,
  normalizeAssetCategories,
  normalizeFavorites,
  normalizeFolders,
  projectFileRecord,
  type LoadedProject,
  type UnreadableCanvas,
} from "./projectFormat";
import { RESTORED_FROM_BAK } from "./storageTexts";

export type Stored = Record<string, unknown>;

/** A passing word to the user (a toast), with the same line in the console. */
export async function showNotice(text: string): Promise<void> {
  console.warn("[storage]", text);
  try {
    frameHost().getState().showToast(text);
  } catch {
    // without the store (tests of this layer alone) the console line is the notice
  }
}

// A canvas changes a node at a time: the texts of the nodes' stored forms are kept per form,
// and a canvas written again after one edit writes that node's text anew, not all of them.
export const canvasText = (canvas: Canvas) =>
  cachedText(
    canvas,
    () => canvasFileRecord(canvas),
    (record) => indentedJson(record as Stored, ["nodes"]),
  );
// The studio record is the bulk of a project file and changes a record at a time.
export const projectText = (project: LoadedProject) =>
  indentedJson(projectFileRecord(project), ["studio"]);

export const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
export const parsed = (text: string | null): Stored | null => {
  try {
    const v = text === null ? null : JSON.parse(text);
    return isProjectFile(v) ? v : null;
  } catch {
    return null;
  }
};

export function parseOrNull(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export const isStoredCanvas = (v: unknown): v is Stored =>
  !!v && typeof v === "object" && !Array.isArray(v) && typeof (v as Stored).id === "string";

interface CanvasRead {
  canvas: Canvas | null;
  entry: Stored;
}

export type Keeps = (() => void)[] | null;

/**
 * One canvas of the project file; null canvas when it cannot be had (the entry is kept). With
 * `keeps`, the file is recorded as seen only when the caller runs what was put there.
 */
async function readCanvas(folder: string, entry: Stored, keeps: Keeps = null): Promise<CanvasRead> {
  const file = entry.file;
  if (!isCanvasFile(file)) {
    console.warn("[storage] 画布文件名无效已跳过", file);
    return { canvas: null, entry };
  }
  const path = projectPath(folder, file);
  try {
    const read = await readRemembered(path, () => readTaggedJSON(path));
    const canvas = canvasFromFile(read.data, entry);
    if (!canvas) return { canvas: null, entry };
    if (read.recovered) {
      console.warn("[storage] 画布已从 .bak 恢复", file);
      void showNotice(RESTORED_FROM_BAK);
    }
    // A canvas whose id had to be replaced is saved under its new file.
    if (canvasFileOf(canvas.id) === file) {
      const keep = () => read.keep(canvasText(canvas));
      if (keeps) keeps.push(keep);
      else keep();
    }
    return { canvas, entry };
  } catch (error) {
    console.warn("[storage] 画布文件损坏已跳过", file, error);
    return { canvas: null, entry };
  }
}

/** The entry as written back: its own texts only. */
function keptEntry(entry: Stored): Stored {
  const out: Stored = {};
  for (const key of ["id", "name", "file", "folder"])
    if (typeof entry[key] === "string") out[key] = entry[key];
  return out;
}

export async function readCanvases(
  folder: string,
  entries: unknown[],
  after: string | null,
  taken: Set<string>,
  keeps: Keeps = null,
) {
  const canvases: Canvas[] = [];
  const unreadable: UnreadableCanvas[] = [];
  let previous = after;
  // A canvas that moved to another file changes the project file's entry.
  let moved = false;
  for (const raw of entries) {
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) continue;
    const { canvas, entry } = await readCanvas(folder, raw as Stored, keeps);
    if (canvas && taken.has(canvas.id)) continue;
    if (canvas) {
      if (canvasFileOf(canvas.id) !== entry.file) moved = true;
      taken.add(canvas.id);
      canvases.push(canvas);
      previous = canvas.id;
    } else {
      const kept = keptEntry(entry);
      unreadable.push({ entry: kept, after: previous });
      previous = String(kept.id ?? "");
    }
  }
  return { canvases, unreadable, moved };
}

/** The project's own keys taken from a file record, around the given canvases. */
export function withFileKeys(
  project: LoadedProject,
  record: Stored,
  canvases: Canvas[],
): LoadedProject {
  const active = canvases.some((c) => c.id === record.activeCanvasId)
    ? (record.activeCanvasId as string)
    : project.activeCanvasId;
  const time = (v: unknown, own: number) =>
    typeof v === "number" && Number.isFinite(v) && v !== 0 ? v : own;
  return {
    ...project,
    name: typeof record.name === "string" ? record.name : project.name,
    createdAt: time(record.createdAt, project.createdAt),
    updatedAt: time(record.updatedAt, project.updatedAt),
    activeCanvasId: canvases.some((c) => c.id === active) ? active : canvases[0].id,
    folders: normalizeFolders(record.folders),
    favorites: normalizeFavorites(record.favorites),
    assetCategories: normalizeAssetCategories(record.assetCategories),
    studio: normalizeStudio(record.studio),
    canvases,
  };
}

/**
 * A canvas read from disk in place of the one shown: a node running here keeps its run (its
 * result lands here), and stays even when the other side removed it, until its run has ended;
 * every node keeps its selection and measured size.
 */
export function keepLiveRuns(fresh: Canvas, current: Canvas): Canvas {
  const here = new Map(current.nodes.map((n) => [n.id, n]));
  const nodes = fresh.nodes.map((n) => {
    const live = here.get(n.id) as unknown as Record<string, unknown> | undefined;
    if (!live || (live as unknown) === n) return n;
    const out = { ...n } as unknown as Record<string, unknown>;
    const keys = live.status === "running" ? [...RUNTIME_NODE_KEYS] : ["selected", "measured"];
    for (const key of keys) {
      if (key in live) out[key] = live[key];
      else delete out[key];
    }
    return out as unknown as CanvasNode;
  });
  const there = new Set(fresh.nodes.map((n) => n.id));
  const running = current.nodes.filter((n) => n.status === "running" && !there.has(n.id));
  return { ...fresh, nodes: running.length > 0 ? [...nodes, ...running] : nodes };
}
