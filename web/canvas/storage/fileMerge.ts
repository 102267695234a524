// The folder's files merged with the other side's version by the one record merge: a canvas
// file record by record, the project file key by key (its studio by its parts, its canvas list
// as a list of records).
import { makeCanvas, reviveNode, type Canvas, type CanvasNode } from "../model/records";
import { type FileMemory } from "./diskMemory";
import { mergeList, mergeRecords, mergeValue, type ListRule } from "./recordMerge";
import { mergeStudio, type NamedRef } from "./studioMerge";
import {
  canvasEntry,
  canvasFileRecord,
  canvasFromFile,
  projectFileRecord,
  type LoadedProject,
} from "./projectFormat";
import { FIRST_CANVAS_NAME, canvasPart, PROJECT_PART_LABELS } from "./storageTexts";
import {
  canvasText,
  isStoredCanvas,
  keepLiveRuns,
  parsed,
  readCanvases,
  same,
  withFileKeys,
  type Stored,
} from "./folderRecords";

// A canvas file's records: a node lives in its group, an edge between its two nodes.
const CANVAS_LISTS: ListRule[] = [
  { key: "groups" },
  { key: "nodes", livesIn: [{ field: "groupId", list: "groups" }] },
  {
    key: "edges",
    livesIn: [
      { field: "source", list: "nodes" },
      { field: "target", list: "nodes" },
    ],
  },
];

/**
 * Our canvas with what the other side changed in its file since `base` (the canvas file record
 * as last written or read; null when unknown): nodes, edges and groups record by record (by id),
 * its name and view as values. `conflicts`: the records (and the name) both sides changed to
 * different values; ours stay, and the caller keeps their file beside. A view moved on both
 * sides is no conflict: ours stays. Our node, edge and group objects stay wherever ours are kept.
 */
export function mergeCanvasFile(
  base: Stored | null,
  ours: Canvas,
  theirs: Stored,
): { canvas: Canvas; conflicts: number; took: boolean } {
  const o = canvasFileRecord(ours);
  const listsOf = (r: Stored | null) =>
    Object.fromEntries(
      CANVAS_LISTS.map(({ key }) => [key, Array.isArray(r?.[key]) ? (r![key] as Stored[]) : []]),
    );
  const lists = mergeRecords(base && listsOf(base), listsOf(o), listsOf(theirs), CANVAS_LISTS);
  const name = mergeValue(base?.name, o.name, theirs.name);
  const viewport = mergeValue(base?.viewport, o.viewport, theirs.viewport);
  const viewportSet = mergeValue(base?.viewportSet, o.viewportSet, theirs.viewportSet);
  const conflicts = lists.named.length + (name.conflict ? 1 : 0);
  const took =
    lists.took ||
    (name.took && !name.conflict) ||
    (viewport.took && !viewport.conflict) ||
    (viewportSet.took && !viewportSet.conflict);
  if (!took) return { canvas: ours, conflicts, took };
  const { nodes, edges, groups } = lists.lists;
  const record = {
    ...o,
    name: name.value,
    viewport: viewport.value,
    viewportSet: viewportSet.value,
    nodes,
    edges,
    groups,
  };
  // Records of ours that were kept are our objects again (runs, selections, sizes stay); only
  // the others are revived from their records.
  const ourNodes = new Map<unknown, CanvasNode>(
    (o.nodes as Stored[]).map((r, i) => [r, ours.nodes[i]]),
  );
  const fresh = canvasFromFile(record, canvasEntry(ours), (r) => ourNodes.get(r) ?? reviveNode(r));
  if (!fresh) return { canvas: ours, conflicts, took: false };
  const kept = (mine: Stored[], list: Stored[]) => {
    const own = new Set(mine);
    return new Set(list.filter((r) => own.has(r)).map((r) => r.id as string));
  };
  const keptEdges = kept(o.edges as Stored[], edges);
  const keptGroups = kept(o.groups as Stored[], groups);
  const ourEdges = new Map(ours.edges.map((e) => [e.id, e]));
  const ourGroups = new Map(ours.groups.map((g) => [g.id, g]));
  const canvas: Canvas = {
    ...fresh,
    folder: ours.folder,
    edges: fresh.edges.map((e) => (keptEdges.has(e.id) ? ourEdges.get(e.id)! : e)),
    groups: fresh.groups.map((g) => (keptGroups.has(g.id) ? ourGroups.get(g.id)! : g)),
  };
  return { canvas: keepLiveRuns(canvas, ours), conflicts, took };
}

/**
 * A canvas edited here while a save merged the other side's changes into it: our edits since
 * the save began (`before` to `current`) over the canvas the save answered (`saved`).
 * `conflicts`: the records both changed; ours stay, and the saved version is to be kept aside.
 */
export function mergeCanvasEdits(
  before: Canvas,
  current: Canvas,
  saved: Canvas,
): { canvas: Canvas; conflicts: number } {
  const theirs = JSON.parse(canvasText(saved)) as Stored;
  return mergeCanvasFile(JSON.parse(canvasText(before)) as Stored, current, theirs);
}

/**
 * Our canvas with the fields of its merged canvas-list entry (its name, its folder): the list
 * is where the other side put it in a folder or renamed it, and the canvas object is what is
 * written and shown. The same object when they agree.
 */
function withEntry(canvas: Canvas, entry: Stored): Canvas {
  const name = typeof entry.name === "string" ? entry.name : canvas.name;
  const folder = typeof entry.folder === "string" ? entry.folder : "";
  if (name === canvas.name && folder === (canvas.folder ?? "")) return canvas;
  return { ...canvas, name, folder };
}

const PROJECT_KEYS = [
  "name",
  "createdAt",
  "activeCanvasId",
  "folders",
  "favorites",
  "assetCategories",
  "studio",
];

/**
 * Both sides changed the project file: key by key, a key changed here wins, else the disk's; the
 * studio record by its parts; the later `updatedAt`; our canvases plus those the other side
 * added (loaded from their files). `conflicts` names the parts changed on both sides to
 * different values (the view's own key, the open canvas, never conflicts: ours stays).
 */
export async function mergeProjectFile(
  folder: string,
  project: LoadedProject,
  seen: FileMemory,
  diskText: string,
  /** The canvases whose edits this save wrote. */
  edited: ReadonlySet<string>,
): Promise<{ project: LoadedProject; conflicts: string[]; named: NamedRef[] }> {
  const disk = parsed(diskText);
  if (!disk) return { project, conflicts: [PROJECT_PART_LABELS.name], named: [] };
  const ours = projectFileRecord(project);
  const base = parsed(seen.mine);
  const lastDisk = parsed(seen.disk) ?? {};
  const merged: Stored = { ...ours };
  const conflicts: string[] = [];
  const named: NamedRef[] = [];
  for (const key of PROJECT_KEYS) {
    // Their change is told from the file as last seen, ours from the records as last written:
    // the two are one version, but only ours is in the written form.
    const there = !same(disk[key], lastDisk[key]);
    if (!there) continue;
    if (key === "studio") {
      const studio = mergeStudio(base?.studio, ours.studio, disk.studio);
      conflicts.push(...studio.conflicts);
      named.push(...studio.named);
      merged.studio = studio.studio;
      continue;
    }
    const here = !same(ours[key], base?.[key]);
    if (!here) merged[key] = disk[key];
    else if (!same(ours[key], disk[key]) && key !== "activeCanvasId") {
      conflicts.push(PROJECT_PART_LABELS[key] ?? key);
      named.push({ list: "project", id: key, label: PROJECT_PART_LABELS[key] ?? key });
    }
  }
  merged.updatedAt = Math.max(
    project.updatedAt,
    typeof disk.updatedAt === "number" ? disk.updatedAt : 0,
  );
  // The canvas list by the one merge: a canvas the other side removed goes, unless it was
  // edited here since (then it stays, named); one it added is read from its file.
  const entries = (r: Stored | null) => ((r?.canvases as unknown[]) ?? []).filter(isStoredCanvas);
  const onDisk = new Set(entries(disk).map((e) => e.id));
  const mark = (e: Stored) =>
    edited.has(e.id as string) && !onDisk.has(e.id) ? { ...e, edited: true } : e;
  const list = mergeList(entries(base), entries(ours).map(mark), entries(disk));
  for (const c of list.conflicts) {
    const entry = (c.ours ?? c.theirs)!;
    const label = canvasPart(typeof entry.name === "string" ? entry.name : "");
    conflicts.push(label);
    named.push({ list: "canvases", id: String(entry.id), label });
  }
  const own = new Map(project.canvases.map((c) => [c.id, c]));
  const added = list.value.filter((e) => !own.has(e.id as string));
  const more = await readCanvases(folder, added, null, new Set(own.keys()));
  const read = new Map(more.canvases.map((c) => [c.id, c]));
  const canvases = list.value
    .map((e) => {
      const mine = own.get(e.id as string);
      return mine ? withEntry(mine, e) : read.get(e.id as string);
    })
    .filter((c): c is Canvas => !!c);
  if (canvases.length === 0) canvases.push(makeCanvas(FIRST_CANVAS_NAME));
  const next = withFileKeys(project, merged, canvases);
  if (more.unreadable.length > 0)
    next.unreadableCanvases = [...(project.unreadableCanvases ?? []), ...more.unreadable];
  return { project: next, conflicts, named };
}
