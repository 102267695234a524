// The model files a user brings in, made whole before they are imported: an OBJ takes along the
// material libraries and pictures it names, found among the files picked with it or, on the
// desktop, in the folder it was picked from (the shell reads that folder; the web view's own
// chooser gives the page no folder at all). What was named but not found is told.
import { open as openDialog } from "../bridge/dialog";
import { fsListDir, fsReadFile, fsStat } from "../canvas/storage/fileAccess";
import { isDesktopShell } from "../canvas/storage/modeFlags";
import { joinPath } from "../canvas/storage/paths";
import { baseName, gatherObjLooks, OBJ_MATERIAL_TEXTS, type CompanionLookup } from "./objMaterials";
import { checkModelFileSize, modelFormatOf } from "./sceneFiles";

const MODEL_PICK_TEXTS = {
  title: "导入模型",
  filter: "模型文件（FBX / OBJ / GLB）",
  note: (file: string, line: string) => `${file}：${line}`,
} as const;

/** What the pick of a model file said about it beyond its bytes (pictures not found). */
const notesOfFile = new WeakMap<File, string[]>();

/** The notes of one gathered OBJ, in the user's words. */
function notesOf(name: string, missing: string[], unshown: string[]): string[] {
  const notes: string[] = [];
  if (missing.length) notes.push(MODEL_PICK_TEXTS.note(name, OBJ_MATERIAL_TEXTS.missing(missing)));
  if (unshown.length) notes.push(MODEL_PICK_TEXTS.note(name, OBJ_MATERIAL_TEXTS.unshown(unshown)));
  return notes;
}

/** The OBJ with its looks carried inside, as a file of the same name. */
async function wholeObj(file: File, lookup: CompanionLookup) {
  const text = await file.text();
  const gathered = await gatherObjLooks(text, lookup);
  // An OBJ that names nothing stays the user's own file.
  const whole =
    gathered.text === text ? file : new File([gathered.text], file.name, { type: file.type });
  return { file: whole, notes: notesOf(file.name, gathered.missing, gathered.unshown) };
}

/**
 * The picked files ready for import: each OBJ made whole from the files picked with it (which
 * then are not imported on their own), the other files as they are. Notes tell what an OBJ
 * named that was not there.
 */
export async function gatherModelUploads(
  files: readonly File[],
): Promise<{ files: File[]; notes: string[] }> {
  const byName = new Map(files.map((f) => [f.name.toLowerCase(), f]));
  const used = new Set<File>();
  const lookup: CompanionLookup = async (ref) => {
    const found = byName.get(baseName(ref).toLowerCase()) ?? null;
    if (found) used.add(found);
    return found;
  };
  const out: File[] = [];
  const notes: string[] = [];
  for (const file of files) {
    notes.push(...(notesOfFile.get(file) ?? []));
    if (modelFormatOf(file.name) !== "obj" || notesOfFile.has(file)) {
      out.push(file);
      continue;
    }
    const whole = await wholeObj(file, lookup);
    out.push(whole.file);
    notes.push(...whole.notes);
  }
  return { files: out.filter((f) => !used.has(f)), notes };
}

// A name from a user's material library is outside input: it may name a file in the OBJ's
// folder or below it, never above it or elsewhere. An absolute or climbing name (a path on the
// machine the model was made on) is looked for by its file name beside the OBJ, as modelling
// tools do.
function folderSteps(ref: string): string[] {
  const steps = ref.replace(/\\/g, "/").split("/").filter(Boolean);
  const plain =
    !/^([A-Za-z]:)?[\\/]/.test(ref) &&
    steps.length > 0 &&
    steps.every((s) => s !== ".." && s !== "." && !s.includes(":"));
  return plain ? steps : [baseName(ref.replace(/\\/g, "/"))].filter(Boolean);
}

/** Looks names up in `dir` and its subfolders, in any case, as Windows tools write them. */
export function folderLookup(dir: string): CompanionLookup {
  const listings = new Map<string, Promise<Map<string, string>>>();
  const listing = (at: string) => {
    let found = listings.get(at);
    if (!found) {
      found = fsListDir(at)
        .then((entries) => new Map(entries.map((e) => [e.name.toLowerCase(), e.name])))
        .catch(() => new Map<string, string>());
      listings.set(at, found);
    }
    return found;
  };
  return async (ref) => {
    let at = dir;
    for (const step of folderSteps(ref)) {
      const name = (await listing(at)).get(step.toLowerCase());
      if (!name) return null;
      at = joinPath(at, name);
    }
    if (at === dir) return null;
    const info = await fsStat(at);
    if (info && !info.isFile) return null;
    try {
      return new Blob([(await fsReadFile(at)) as BlobPart]);
    } catch {
      return null;
    }
  };
}

const parentOf = (path: string) => path.slice(0, Math.max(path.lastIndexOf("/"), 0)) || "/";

/** A picked path as a file, its size checked before any byte is read. */
async function pickedFile(path: string): Promise<File> {
  const name = baseName(path);
  const info = await fsStat(path);
  if (info) checkModelFileSize({ size: info.size } as Blob);
  const file = new File([(await fsReadFile(path)) as BlobPart], name);
  if (modelFormatOf(name) !== "obj") return file;
  const whole = await wholeObj(file, folderLookup(parentOf(path)));
  notesOfFile.set(whole.file, whole.notes);
  return whole.file;
}

/**
 * On the desktop, the shell's own chooser, whose paths let an OBJ's folder be read: answers the
 * picked files (null when cancelled). Elsewhere the page's chooser `input` is opened and its
 * change event carries on; the answer is then null too.
 */
export async function openModelPicker(
  input: HTMLInputElement | null,
  multiple: boolean,
): Promise<File[] | null> {
  if (!isDesktopShell) {
    input?.click();
    return null;
  }
  const chosen = await openDialog({
    multiple,
    title: MODEL_PICK_TEXTS.title,
    filters: [{ name: MODEL_PICK_TEXTS.filter, extensions: ["fbx", "obj", "glb"] }],
  });
  const paths = (Array.isArray(chosen) ? chosen : chosen ? [chosen] : []).filter(Boolean);
  if (!paths.length) return null;
  const files: File[] = [];
  for (const path of paths) files.push(await pickedFile(path));
  return files;
}
