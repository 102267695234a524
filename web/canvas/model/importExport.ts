// Files in and out of the active canvas: imported files become nodes, a user file replaces a
// node's output, an image is cut into a grid of new image nodes, and outputs are exported to a
// folder (desktop) or as one ZIP archive (phone and browser). In both disk modes files land in
// the project folder; data URLs stay for the browser and as the split's fallback.
import type { StoreGet, StoreSet } from "./storeTypes";
import { activeCanvas, changeCanvas } from "./canvasChange";
import { FILE_TEXTS } from "./actionTexts";
import {
  deleteAssetFiles,
  dataUrlBytes,
  downloadAssetBytes,
  resolveAssetUrl,
  sanitizeFileTitle,
  saveFileBytes,
} from "../storage/assets";
import { addNodeBatch, type NodeSpec } from "./nodeBatch";
import { placeAt } from "./canvasListOps";
import type { ZipEntry } from "./zip";
import {
  makeNode,
  MEDIA_KIND_BY_EXT,
  mediaTypeOf,
  newId,
  type CanvasNode,
  type NodeType,
} from "./records";
import { isDesktopShell, isDiskMode } from "../storage/modeFlags";
import { fsCopyFile, fsExists, fsReadFile, fsWriteFile } from "../storage/fileAccess";
import { joinPath, normPath, projectPath } from "../storage/paths";
import { open as openDialog } from "../../bridge/dialog";
import { messageOf } from "../../frame/messageOf";
import { pictureRefusal, probeRefusal } from "./mediaChecks";
import { importFailureLine } from "./importFailures";
import { extensionOfType } from "../storage/typeExtension";

interface SplitOptions {
  nodeId: string;
  rows: number;
  cols: number;
  signal?: AbortSignal;
  onProgress?: (done: number, total: number) => void;
}

/** A file that did not become a node with its content, and why. */
interface ImportFailure {
  name: string;
  reason: string;
}
interface ImportReport {
  /** Nodes made, whether or not their file landed. */
  added: number;
  /** Nodes whose file landed. */
  landed: number;
  failures: ImportFailure[];
}

export interface FileActions {
  importFiles: (files: File[] | FileList, position?: { x: number; y: number }) => Promise<number>;
  /** `importFiles` that also tells which files did not land and why. */
  importFilesReport: (
    files: File[] | FileList,
    position?: { x: number; y: number },
  ) => Promise<ImportReport>;
  /** `importFilesReport` for a user's pick or drop: the files not taken are told in one toast. */
  importFilesTold: (
    files: File[] | FileList,
    position?: { x: number; y: number },
  ) => Promise<ImportReport>;
  replaceNodeOutput: (nodeId: string, file: File) => Promise<string>;
  splitImageGrid: (options: SplitOptions) => Promise<{ total: number; fallbackCount: number }>;
  downloadNodesAssets: (nodeIds: string[]) => Promise<number>;
}

declare module "./storeTypes" {
  interface StoreSlices {
    files: FileActions;
  }
}

const SPLIT_DX = 240;
const SPLIT_DY = 300;
const SPLIT_GAP = 60;
const SPLIT_BELOW = 40;
const DEFAULT_W = 202;
const DEFAULT_H = 280;
const REVOKE_MS = 5000;

const KIND_NAMES: Readonly<Partial<Record<string, string>>> = {
  image: "图片",
  video: "视频",
  audio: "音频",
};

/** The extension after the last point, in lower case; "" without one. */
function fileExt(name: string): string {
  const i = name.lastIndexOf(".");
  return i < 0 ? "" : name.slice(i + 1).toLowerCase();
}

/** The node type of a file name; undefined for extensions outside the table. */
function fileNodeType(name: string): NodeType | undefined {
  const ext = fileExt(name);
  return Object.prototype.hasOwnProperty.call(MEDIA_KIND_BY_EXT, ext)
    ? MEDIA_KIND_BY_EXT[ext]
    : undefined;
}

/** The file name without its last extension; "未命名" when nothing is left. */
function fileTitle(name: string): string {
  const i = name.lastIndexOf(".");
  const base = i < 0 ? name : name.slice(0, i);
  return base || FILE_TEXTS.untitled;
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

interface Landing {
  dir: string | null;
  canvasId: string;
}

/** The output of one file: a stored path in a project folder, else a data URL. */
async function landFile(
  at: Landing,
  nodeId: string,
  title: string,
  file: File,
  mediaType: string,
): Promise<string | null> {
  if (at.dir && isDiskMode()) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const paths = await saveFileBytes({
      projectDir: at.dir,
      canvasId: at.canvasId,
      nodeId,
      title,
      files: [{ name: file.name, bytes }],
      mediaType,
    });
    return paths[0] ?? null;
  }
  return readDataUrl(file);
}

// ---- export helpers ----

interface ExportSource {
  bytes?: Uint8Array;
  /** A project file copied as it is (desktop), instead of read into the page. */
  copyFrom?: string;
  ext: string;
}

const DATA_URL = /^data:([^;,]*);base64,(.*)$/s;

/** Bytes and extension of a data URL; only letters and digits ever make an extension. */
export function decodeDataUrl(url: string): { bytes: Uint8Array; ext: string } {
  const m = DATA_URL.exec(url);
  if (!m) throw new Error(FILE_TEXTS.badDataUrl);
  const ext = extensionOfType(m[1], "bin");
  const inline = dataUrlBytes(url);
  if (!inline) throw new Error(FILE_TEXTS.badDataUrl);
  return { bytes: inline.bytes, ext };
}

export function urlExt(url: string): string {
  const m = /\.([A-Za-z0-9]{2,5})(?=$|[?#])/.exec(url);
  return m ? m[1].toLowerCase() : "bin";
}

export function pathExt(path: string): string {
  const m = /\.([A-Za-z0-9]+)$/.exec(path);
  return m ? m[1].toLowerCase() : "bin";
}

/** A free name: the base, else the base and " (2)", " (3)" … before the extension. */
async function freeName(
  base: string,
  ext: string,
  taken: (name: string) => boolean | Promise<boolean>,
): Promise<string> {
  let name = `${base}.${ext}`;
  for (let n = 2; await taken(name); n++) name = `${base} (${n}).${ext}`;
  return name;
}

export function archiveName(at: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  const day = `${at.getUTCFullYear()}-${pad(at.getUTCMonth() + 1)}-${pad(at.getUTCDate())}`;
  return `${FILE_TEXTS.archivePrefix}${day}.zip`;
}

function offerDownload(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_MS);
}

// ---- split helpers ----

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.onload = () => img.decode().then(() => resolve(img), reject);
    img.onerror = (e) => reject(e instanceof Event ? new Error("image load error") : e);
    img.src = src;
  });
}

function encodePng(surface: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => {
    try {
      surface.toBlob(
        (blob) => (blob ? resolve(blob) : reject(new Error(FILE_TEXTS.encodeRefused))),
        "image/png",
      );
    } catch {
      reject(new Error(FILE_TEXTS.encodeRefused));
    }
  });
}

function abortReason(signal: AbortSignal): unknown {
  if (signal.reason !== undefined) return signal.reason;
  const e = new Error("已停止");
  e.name = "AbortError";
  return e;
}

const sizeOf = (n: CanvasNode) => ({
  w: n.measured?.width || DEFAULT_W,
  h: n.measured?.height || DEFAULT_H,
});

// How far past the files' own spots the placement looks for free ones.
const SPOT_SEARCH = 400;

/**
 * The spots of a block of 4 columns from the corner, one per file, passing over the spots a
 * node already stands on: files picked one at a time at the same point line up beside each
 * other, as a drop of several does, instead of stacking on one spot. Only a node standing on a
 * spot itself takes it; a file dropped onto a node elsewhere lands where it was dropped.
 */
function freeSpots(
  nodes: readonly CanvasNode[],
  corner: { x: number; y: number },
  count: number,
): { x: number; y: number }[] {
  const taken = new Set(
    nodes.map((n) => `${Math.round(n.position.x)},${Math.round(n.position.y)}`),
  );
  const covered = (p: { x: number; y: number }) =>
    taken.has(`${Math.round(p.x)},${Math.round(p.y)}`);
  const spots: { x: number; y: number }[] = [];
  for (let i = 0; spots.length < count; i++) {
    const spot = placeAt(corner, i);
    if (i < count + SPOT_SEARCH && covered(spot)) continue;
    spots.push(spot);
  }
  return spots;
}

/** The top of the split block after moving below every node it would overlap. */
function splitBlockTop(
  others: readonly CanvasNode[],
  left: number,
  top: number,
  width: number,
  height: number,
): number {
  let y = top;
  const sorted = [...others].sort((a, b) => a.position.y - b.position.y);
  for (const n of sorted) {
    const { w, h } = sizeOf(n);
    const overlaps =
      n.position.x < left + width &&
      n.position.x + w > left &&
      n.position.y < y + height &&
      n.position.y + h > y;
    if (overlaps) y = n.position.y + h + SPLIT_BELOW;
  }
  return y;
}

/** Where a canvas's files land: its project's folder, when the project has one. */
function landingIn(get: StoreGet, projectId: string, canvasId: string): Landing {
  return { dir: get().projectDirs[projectId] || null, canvasId };
}

/** Cuts an image node into a grid of new image nodes in a group of their own beside it. */
async function splitImageGrid(
  set: StoreSet,
  get: StoreGet,
  { nodeId, rows: rowsArg, cols: colsArg, signal, onProgress }: SplitOptions,
): ReturnType<FileActions["splitImageGrid"]> {
  const s = get();
  const canvas = activeCanvas(s);
  const projectId = s.activeProjectId;
  const node = canvas?.nodes.find((n) => n.id === nodeId);
  const source = node && (Array.isArray(node.output) ? node.output[0] : node.output);
  if (!canvas || !projectId || !node || mediaTypeOf(node.type) !== "image" || !source) {
    throw new Error(FILE_TEXTS.nothingToSplit);
  }
  const rows = Math.max(1, Math.floor(Number(rowsArg) || 1));
  const cols = Math.max(1, Math.floor(Number(colsArg) || 1));
  const total = rows * cols;
  const at = landingIn(get, projectId, canvas.id);
  const stored: string[] = [];
  let surface: HTMLCanvasElement | null = null;
  let done = false;
  try {
    let img: HTMLImageElement;
    try {
      img = await loadImage(await resolveAssetUrl(at.dir, source));
    } catch (e) {
      console.error(FILE_TEXTS.splitLoadLog, source, e);
      throw new Error(FILE_TEXTS.splitLoadFailed);
    }
    const W = img.naturalWidth;
    const H = img.naturalHeight;
    if (W < cols || H < rows) throw new Error(FILE_TEXTS.splitTooSmall(W, H, rows, cols));
    const left = node.position.x + (node.measured?.width || DEFAULT_W) + SPLIT_GAP;
    const others = canvas.nodes.filter((n) => n.id !== nodeId);
    const top = splitBlockTop(others, left, node.position.y, cols * SPLIT_DX, rows * SPLIT_DY);
    const base = node.title || FILE_TEXTS.imageTitle;
    const cells: CanvasNode[] = [];
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < cols; c++) {
        const cell = makeNode("image", { x: left + c * SPLIT_DX, y: top + r * SPLIT_DY });
        cells.push({ ...cell, title: `${base} · ${r + 1}-${c + 1}` });
      }
    }
    surface = document.createElement("canvas");
    const ctx = surface.getContext("2d");
    if (!ctx) throw new Error(FILE_TEXTS.noContext);
    let fallbackCount = 0;
    for (let i = 0; i < cells.length; i++) {
      if (signal?.aborted) throw abortReason(signal);
      const r = Math.floor(i / cols);
      const c = i % cols;
      const sx = Math.floor((c * W) / cols);
      const sy = Math.floor((r * H) / rows);
      const w = Math.floor(((c + 1) * W) / cols) - sx;
      const h = Math.floor(((r + 1) * H) / rows) - sy;
      surface.width = w;
      surface.height = h;
      ctx.clearRect(0, 0, w, h);
      ctx.drawImage(img, sx, sy, w, h, 0, 0, w, h);
      const png = await encodePng(surface);
      if (signal?.aborted) throw abortReason(signal);
      const cell = cells[i];
      let output: string | null = null;
      if (at.dir && isDiskMode()) {
        try {
          const paths = await saveFileBytes({
            projectDir: at.dir,
            canvasId: at.canvasId,
            nodeId: cell.id,
            title: cell.title,
            files: [{ name: `${cell.title}.png`, bytes: new Uint8Array(await png.arrayBuffer()) }],
            mediaType: "image",
          });
          if (paths[0]) {
            output = paths[0];
            stored.push(paths[0]);
          } else {
            console.error(FILE_TEXTS.splitStoreLog, cell.title, "no path");
            fallbackCount++;
          }
        } catch (e) {
          console.error(FILE_TEXTS.splitStoreLog, cell.title, e);
          fallbackCount++;
        }
      }
      cells[i] = {
        ...cell,
        output: output ?? (await readDataUrl(png)),
        isUpload: true,
        selected: false,
      };
      onProgress?.(i + 1, total);
    }
    const groupId = newId();
    const group = {
      id: groupId,
      name: `${base}${FILE_TEXTS.splitGroupSuffix}`,
      kind: "normal" as const,
      color: null,
    };
    set((st) =>
      changeCanvas(
        st,
        (cv) => ({
          ...cv,
          nodes: [...cv.nodes, ...cells.map((n) => ({ ...n, groupId }))],
          groups: [...(cv.groups ?? []), group],
        }),
        true,
        { projectId, canvasId: at.canvasId },
      ),
    );
    done = true;
    return { total, fallbackCount };
  } finally {
    if (surface) {
      surface.width = 0;
      surface.height = 0;
    }
    if (!done && stored.length > 0 && at.dir) {
      await deleteAssetFiles(at.dir, stored).catch(() => []);
    }
  }
}

/** Saves the chosen nodes' media to a folder (desktop) or one archive (browser); the count saved,
 * -1 when the folder pick was cancelled, -2 when nothing could be saved. */
async function downloadNodesAssets(get: StoreGet, nodeIds: string[]): Promise<number> {
  const s = get();
  const canvas = activeCanvas(s);
  if (!canvas) return 0;
  const projectId = s.activeProjectId;
  const dir = (projectId && s.projectDirs[projectId]) || null;
  const wanted = new Set(Array.isArray(nodeIds) ? nodeIds : []);
  const candidates = canvas.nodes.flatMap((n) => {
    const media = mediaTypeOf(n.type);
    const output = Array.isArray(n.output) ? n.output[0] : n.output;
    if (!wanted.has(n.id) || !media || media === "text" || typeof output !== "string" || !output)
      return [];
    return [{ title: n.title || FILE_TEXTS.untitled, output }];
  });
  if (candidates.length === 0) return 0;

  let folder = "";
  if (isDesktopShell) {
    const chosen = await openDialog({ directory: true, title: FILE_TEXTS.pickFolderTitle });
    const picked = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!picked) return -1;
    folder = normPath(picked);
  }

  const sourceOf = async (output: string): Promise<ExportSource> => {
    if (output.startsWith("data:")) return decodeDataUrl(output);
    if (/^https?:\/\//i.test(output)) {
      return { bytes: await downloadAssetBytes(output), ext: urlExt(output) };
    }
    if (dir && isDiskMode()) {
      const from = projectPath(dir, output);
      const ext = pathExt(output);
      return isDesktopShell ? { copyFrom: from, ext } : { bytes: await fsReadFile(from), ext };
    }
    throw new Error(FILE_TEXTS.noSource);
  };

  const used = new Set<string>();
  const entries: ZipEntry[] = [];
  let written = 0;
  for (const { title, output } of candidates) {
    try {
      const src = await sourceOf(output);
      const base = sanitizeFileTitle(title);
      // The name is reserved before the bytes go anywhere; on the desktop a file the user
      // already has in the folder is never overwritten.
      const name = await freeName(
        base,
        src.ext,
        async (n) => used.has(n) || (isDesktopShell && (await fsExists(joinPath(folder, n)))),
      );
      used.add(name);
      if (isDesktopShell) {
        const to = joinPath(folder, name);
        if (src.copyFrom) await fsCopyFile(src.copyFrom, to);
        else await fsWriteFile(to, src.bytes!);
        written++;
      } else {
        entries.push({ name, bytes: src.bytes! });
      }
    } catch (e) {
      console.error(FILE_TEXTS.downloadLog, title, e);
    }
  }
  if (isDesktopShell) return written > 0 ? written : -2;
  if (entries.length === 0) return -2;
  // The archive writer and fflate load with the first archive, not with the page.
  const { makeZip, ZipLimitError } = await import("./zip");
  let blob: Blob;
  try {
    blob = makeZip(entries);
  } catch (e) {
    if (!(e instanceof ZipLimitError)) throw e;
    console.error(FILE_TEXTS.zipTooLarge, e.message);
    return -2;
  }
  offerDownload(blob, archiveName());
  return entries.length;
}

export function createFileSlice(set: StoreSet, get: StoreGet): FileActions {
  const landingOf = (projectId: string, canvasId: string) => landingIn(get, projectId, canvasId);

  return {
    importFiles: async (filesArg, position) => {
      return (await get().importFilesReport(filesArg, position)).added;
    },

    importFilesReport: async (filesArg, position = { x: 0, y: 0 }) => {
      const files = Array.from(filesArg ?? []);
      const failures: ImportFailure[] = [];
      const picked: { file: File; type: NodeType; spec: NodeSpec }[] = [];
      const spots = freeSpots(activeCanvas(get())?.nodes ?? [], position, files.length);
      for (const [i, file] of files.entries()) {
        const type = fileNodeType(file.name);
        if (!type) {
          const advice = FILE_TEXTS.convertTo[fileExt(file.name)];
          failures.push({ name: file.name, reason: advice ?? FILE_TEXTS.unsupportedType });
          continue;
        }
        // A picture that does not decode would only show the web view's broken-image glyph.
        const refused = type === "image" ? await pictureRefusal(file) : null;
        if (refused) {
          failures.push({ name: file.name, reason: refused });
          continue;
        }
        const spec = {
          type,
          position: spots[i],
          title: fileTitle(file.name),
          isUpload: true,
        };
        picked.push({ file, type, spec });
      }
      const batch = addNodeBatch(
        set,
        get,
        picked.map((p) => p.spec),
      );
      if (!batch) {
        for (const p of picked) failures.push({ name: p.file.name, reason: FILE_TEXTS.noCanvas });
        return { added: 0, landed: 0, failures };
      }
      const target = { projectId: batch.projectId, canvasId: batch.canvasId };
      const at = landingOf(batch.projectId, batch.canvasId);
      let landed = 0;
      for (const [k, p] of picked.entries()) {
        const nodeId = batch.ids[k];
        let output: string | null = null;
        try {
          output = await landFile(at, nodeId, p.spec.title, p.file, p.type);
          if (!output) failures.push({ name: p.file.name, reason: FILE_TEXTS.noOutput });
        } catch (e) {
          console.error(FILE_TEXTS.uploadFailedLog, p.file.name, e);
          failures.push({
            name: p.file.name,
            reason: FILE_TEXTS.storeFailed(messageOf(e, FILE_TEXTS.storeUnknown)),
          });
        }
        if (!output) continue;
        // A video or sound the shell's probe cannot read (a lost index, a cut file) would be a
        // silent, empty player: its card shows the probe's reason instead.
        const damaged =
          (p.type === "video" || p.type === "audio") && at.dir && isDesktopShell
            ? await probeRefusal(joinPath(at.dir, output))
            : null;
        if (damaged) {
          failures.push({ name: p.file.name, reason: damaged });
          get().updateNode(nodeId, { output, status: "failed", error: damaged }, target);
          continue;
        }
        get().updateNode(nodeId, { output }, target);
        landed += 1;
      }
      return { added: batch.ids.length, landed, failures };
    },

    importFilesTold: async (filesArg, position) => {
      const report = await get().importFilesReport(filesArg, position);
      if (report.failures.length) get().showToast(importFailureLine(report.failures));
      return report;
    },

    replaceNodeOutput: async (nodeId, file) => {
      const s = get();
      const canvas = activeCanvas(s);
      const node = canvas?.nodes.find((n) => n.id === nodeId);
      if (!canvas || !node || !s.activeProjectId) throw new Error(FILE_TEXTS.nodeMissing);
      const media = mediaTypeOf(node.type);
      if (!file || fileNodeType(file.name) !== media || !KIND_NAMES[media ?? ""]) {
        throw new Error(FILE_TEXTS.typeMismatch(KIND_NAMES[media ?? ""] ?? FILE_TEXTS.anyKindName));
      }
      // A picture that would show half drawn, or not at all, keeps the node's own.
      const refused = media === "image" ? await pictureRefusal(file) : null;
      if (refused) throw new Error(refused);
      const target = { projectId: s.activeProjectId, canvasId: canvas.id };
      let output: string | null;
      try {
        output = await landFile(
          landingOf(target.projectId, target.canvasId),
          nodeId,
          node.title || FILE_TEXTS.replaceTitle,
          file,
          media!,
        );
      } catch (e) {
        throw new Error(FILE_TEXTS.storeFailed(messageOf(e, FILE_TEXTS.storeUnknown)));
      }
      if (!output) throw new Error(FILE_TEXTS.noOutput);
      get().updateNode(nodeId, { output }, target);
      return output;
    },

    splitImageGrid: (options) => splitImageGrid(set, get, options),

    downloadNodesAssets: (nodeIds) => downloadNodesAssets(get, nodeIds),
  };
}
