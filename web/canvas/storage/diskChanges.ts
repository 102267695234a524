// What the other side changed in the folder's files since they were last seen here, read without
// recording anything as seen, to be put into the project the store holds once it is taken.
import { assertOurs } from "./folderOwner";
import { makeCanvas, type Canvas } from "../model/records";
import { checkDisk, listedFiles, markSeen, recall, type StatTaken } from "./diskMemory";
import { type FileTag } from "./fileAccess";
import { isDesktopShell } from "./modeFlags";
import { joinPath, normPath } from "./paths";
import {
  PROJECT_FILE,
  canvasEntry,
  canvasFileOf,
  canvasFromFile,
  type LoadedProject,
  type UnreadableCanvas,
} from "./projectFormat";
import { FIRST_CANVAS_NAME } from "./storageTexts";
import {
  canvasText,
  keepLiveRuns,
  parsed,
  parseOrNull,
  projectText,
  readCanvases,
  withFileKeys,
  type Stored,
} from "./folderRecords";
import { keepView, sameButView, savedButView, viewOf, withView } from "./studioViewKept";
import { tellCopiesFound } from "./sideCopies";

/** What a reload found changed on disk, to be put into the project the store holds then. */
export interface DiskChanges {
  /**
   * The changes put into `current`: a canvas is taken only while it holds no edit made since it
   * was compared with its file, the project file only while the project's own keys and canvas
   * list are as they were then. Null when nothing can be taken. `commit` records the files taken
   * as seen; it is for the caller to run once the store holds the answer, so that a file the
   * store did not take stays unseen (the next reload, or the next save, finds it changed).
   */
  applyTo(current: LoadedProject): { project: LoadedProject; commit: () => void } | null;
}

interface CanvasChange {
  base: Canvas;
  fresh: Canvas;
  path: string;
  text: string;
  info: StatTaken | null;
  tag: FileTag | null | undefined;
}

interface ProjectFileChange {
  record: Stored;
  text: string;
  info: StatTaken | null;
  tag: FileTag | null | undefined;
  listed: Stored[];
  /** The canvases listed there that the project did not have, read from their files. */
  others: Map<
    string,
    { canvases: Canvas[]; unreadable: UnreadableCanvas[]; keeps: (() => void)[] }
  >;
}

/** Reads the files changed on disk that have no unsaved edits; nothing is recorded as seen yet. */
export async function readChangedFiles(project: LoadedProject, dir: string): Promise<DiskChanges> {
  const folder = normPath(dir);
  // A look every few seconds: on the phone the folders' listings tell which files to read.
  const names: string[] = [];
  const listed = await listedFiles([folder, joinPath(folder, "canvases")], names);
  await tellCopiesFound(folder, project, isDesktopShell ? null : names);
  const canvasChanges = new Map<string, CanvasChange>();
  for (const c of project.canvases) {
    const path = joinPath(folder, canvasFileOf(c.id));
    const seen = recall(path);
    if (!seen || seen.mine !== canvasText(c)) continue;
    const disk = await checkDisk(path, seen, listed.get(path));
    if (!disk.changed || disk.text === null) continue;
    const fresh = canvasFromFile(parseOrNull(disk.text), canvasEntry(c));
    if (fresh && fresh.id === c.id)
      canvasChanges.set(c.id, {
        base: c,
        fresh,
        path,
        text: disk.text,
        info: disk.info,
        tag: disk.tag,
      });
  }

  const projectFile = joinPath(folder, PROJECT_FILE);
  let fileChange: ProjectFileChange | null = null;
  const seen = recall(projectFile);
  if (seen && savedButView(projectFile, seen, project)) {
    const disk = await checkDisk(projectFile, seen, listed.get(projectFile));
    const record = disk.changed ? parsed(disk.text) : null;
    // Another project's file at this project's path is never taken in.
    if (record && disk.changed) assertOurs(folder, project.id, disk.text);
    const lastDisk = record ? parsed(seen.disk) : null;
    if (disk.changed && record && lastDisk && sameButView(record, lastDisk)) {
      // The other side moved around its studio and wrote only that: nothing to take, and the
      // file is not read again at every look. The next save writes our view over theirs.
      markSeen(projectFile, disk.text, seen.mine, disk.info, disk.tag);
    } else if (disk.changed && record && disk.text !== null) {
      const listed: Stored[] = (record.canvases as unknown[]).filter(
        (e): e is Stored => !!e && typeof e === "object" && !Array.isArray(e),
      );
      const own = new Set(project.canvases.map((c) => c.id));
      const others: ProjectFileChange["others"] = new Map();
      for (const e of listed) {
        const id = String(e.id);
        if (own.has(id) || others.has(id)) continue;
        const keeps: (() => void)[] = [];
        const more = await readCanvases(folder, [e], null, new Set(), keeps);
        others.set(id, { ...more, keeps });
      }
      fileChange = { record, text: disk.text, info: disk.info, tag: disk.tag, listed, others };
    }
  }

  const unsavedNow = (c: Canvas) =>
    recall(joinPath(folder, canvasFileOf(c.id)))?.mine !== canvasText(c);

  return {
    applyTo(current) {
      const commits: (() => void)[] = [];
      const takenIds = new Set<string>();
      let next = current;
      if (canvasChanges.size > 0) {
        let changed = false;
        const canvases = current.canvases.map((c) => {
          const change = canvasChanges.get(c.id);
          if (!change) return c;
          // An edit made here since the comparison wins; the file stays unseen.
          if (c !== change.base && canvasText(c) !== canvasText(change.base)) return c;
          const taken = keepLiveRuns(change.fresh, c);
          commits.push(() =>
            markSeen(change.path, change.text, canvasText(taken), change.info, change.tag),
          );
          takenIds.add(c.id);
          changed = true;
          return taken;
        });
        if (changed) next = { ...current, canvases };
      }
      if (fileChange && projectText(withView(current, viewOf(project))) === projectText(project)) {
        const { record, listed, others } = fileChange;
        const byId = new Map(next.canvases.map((c) => [c.id, c]));
        // In the disk's order: our canvas objects where we have them, the others read from
        // their files; unreadable entries keep their places after the entry before them.
        const kept: Canvas[] = [];
        const unreadable: UnreadableCanvas[] = [];
        const taken = new Set<string>();
        const keeps: (() => void)[] = [];
        let previous: string | null = null;
        for (const e of listed) {
          const own = byId.get(e.id as string);
          if (own) {
            const folderName = typeof e.folder === "string" ? e.folder : "";
            kept.push(own.folder === folderName ? own : { ...own, folder: folderName });
            taken.add(own.id);
            byId.delete(own.id);
            previous = own.id;
            continue;
          }
          const read = others.get(String(e.id));
          if (!read) continue;
          const canvas = read.canvases[0];
          if (canvas && !taken.has(canvas.id)) {
            kept.push(canvas);
            taken.add(canvas.id);
            keeps.push(...read.keeps);
            previous = canvas.id;
          } else if (!canvas && read.unreadable[0]) {
            unreadable.push({ entry: read.unreadable[0].entry, after: previous });
            previous = String(read.unreadable[0].entry.id ?? previous);
          }
        }
        // Canvases the other side dropped go too, unless they hold edits not yet saved.
        const stay = [...byId.values()].filter((c) => !takenIds.has(c.id) && unsavedNow(c));
        const all = [...kept, ...stay];
        if (all.length === 0) all.push(makeCanvas(FIRST_CANVAS_NAME));
        const fromFile = withFileKeys(next, record, all);
        if (unreadable.length > 0) fromFile.unreadableCanvases = unreadable;
        else delete fromFile.unreadableCanvases;
        // The studio stays where the user is; the file's view is what it holds.
        next = withView(fromFile, viewOf(current));
        const change = fileChange;
        commits.push(() => {
          for (const keep of keeps) keep();
          const mine = stay.length > 0 ? null : projectText(fromFile);
          markSeen(projectFile, change.text, mine, change.info, change.tag);
          keepView(projectFile, mine, fromFile);
        });
      }
      if (next === current) return null;
      return { project: next, commit: () => commits.forEach((commit) => commit()) };
    },
  };
}
