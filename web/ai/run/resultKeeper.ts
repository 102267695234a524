// A paid result that could not be stored in the project (a full disk, a folder away, a relay
// hiccup) is never thrown away: its bytes are held in memory and in a file of the program's data
// folder, the node and its shot keep the provider's address meanwhile and say why the result is
// not stored, and storing is tried again on the saver's schedule until it lands. A restart takes
// the kept files up again, and a node still on a provider's address is stored from it.
import { appDataDir } from "../../bridge/path";
import type { CanvasNode, Project } from "../../canvas/model/records";
import {
  ASSET_TEXTS,
  downloadAssetBytes,
  storeResultBytes,
  type UnstoredResult,
} from "../../canvas/storage/assets";
import {
  fsExists,
  fsMkdir,
  fsReadFile,
  fsRemove,
  fsWriteFile,
  readJSONSafe,
  writeJSONAtomic,
} from "../../canvas/storage/fileAccess";
import { isDesktopShell, isDiskMode } from "../../canvas/storage/modeFlags";
import { joinPath } from "../../canvas/storage/paths";
import { retryWait, saveFailureCause, saveFailureText } from "../../canvas/storage/saveFailure";
import type { AppStore } from "../../canvas/model/appStore";
import { RUN_TEXTS as T } from "./texts";
import { messageOf } from "../../frame/messageOf";

export type KeptKind = "image" | "video" | "audio";

interface KeptEntry {
  projectId: string;
  canvasId: string;
  nodeId: string;
  title: string;
  url: string;
  mediaType: KeptKind;
  /** The file of the data folder holding the bytes, when it could be written. */
  file: string;
}

interface Kept extends KeptEntry {
  bytes: Uint8Array | null;
  tries: number;
  /** Downloads the provider answered with a refusal other than "gone" (a 5xx, a bad body). */
  refused: number;
  timer: ReturnType<typeof setTimeout> | null;
}

/** The store as node execution hands it over. */
interface RunStore {
  getState(): AppStore;
}

const kept = new Map<string, Kept>();
const keyOf = (projectId: string, url: string) => `${projectId}\n${url}`;

/** An address that is not a file of the project: what a result has before it is stored. */
export const isUnstoredRef = (value: unknown): boolean =>
  typeof value === "string" && /^(https?:|data:|blob:)/i.test(value);

/** The text a node and its shot carry while their result is not stored. */
export function unstoredNote(error: unknown, kind: KeptKind = "image"): string {
  const cause = saveFailureCause(error);
  const text = messageOf(error, String(error));
  const step = cause ?? (/下载|HTTP\s*\d{3}|download/i.test(text) ? "download" : "other");
  return T.unstored(
    saveFailureText(error),
    T.expiredKind[kind] ?? T.expiredKind.image,
    T.unstoredStep[step] ?? T.unstoredStep.other,
  );
}
const isUnstoredNote = (text: unknown) =>
  typeof text === "string" && text.startsWith(T.unstoredLead);

const FOLDER = "kept-results";
const INDEX = "index.json";

async function keptFolder(): Promise<string | null> {
  if (!isDesktopShell) return null;
  try {
    return joinPath(await appDataDir(), FOLDER);
  } catch {
    return null;
  }
}

// The index is rewritten whole by one writer at a time.
let indexChain: Promise<unknown> = Promise.resolve();
function writeIndex(): Promise<void> {
  const next = indexChain.then(async () => {
    const folder = await keptFolder();
    if (!folder) return;
    const entries = [...kept.values()]
      .filter((k) => k.file)
      .map(({ projectId, canvasId, nodeId, title, url, mediaType, file }) => ({
        projectId,
        canvasId,
        nodeId,
        title,
        url,
        mediaType,
        file,
      }));
    await fsMkdir(folder);
    await writeJSONAtomic(joinPath(folder, INDEX), { results: entries });
  });
  indexChain = next.catch((error: unknown) => console.warn(T.keptIndexFailed, error));
  return indexChain as Promise<void>;
}

async function readIndex(): Promise<KeptEntry[]> {
  const folder = await keptFolder();
  if (!folder) return [];
  try {
    const path = joinPath(folder, INDEX);
    if (!(await fsExists(path))) return [];
    const read = await readJSONSafe<{ results?: unknown }>(path);
    const list = read.data?.results;
    return Array.isArray(list) ? (list as KeptEntry[]).filter((e) => e && e.url && e.file) : [];
  } catch {
    return [];
  }
}

let fileSeq = 0;
async function holdBytes(k: Kept): Promise<void> {
  if (!k.bytes || k.file) return;
  const folder = await keptFolder();
  if (!folder) return;
  try {
    await fsMkdir(folder);
    const file = joinPath(folder, `${Date.now().toString(36)}-${++fileSeq}-${k.nodeId}.bin`);
    await fsWriteFile(file, k.bytes);
    k.file = file;
    await writeIndex();
  } catch (error) {
    // the same full disk, most likely: memory holds the bytes meanwhile
    console.warn(T.keptFileFailed, error);
  }
}

const swap = (value: unknown, url: string, path: string): unknown =>
  Array.isArray(value) ? value.map((v) => (v === url ? path : v)) : value === url ? path : value;

const nodeOf = (store: RunStore, k: KeptEntry) =>
  store
    .getState()
    .projects.find((p) => p.id === k.projectId)
    ?.canvases.find((c) => c.id === k.canvasId)
    ?.nodes.find((n) => n.id === k.nodeId);

/** Every place of the project that names the address names the stored file now. */
function settle(store: RunStore, k: Kept, path: string): void {
  const s = store.getState();
  const project = s.projects.find((p: Project) => p.id === k.projectId);
  const node = nodeOf(store, k);
  if (node) {
    const patch: Partial<CanvasNode> = {
      output: swap(node.output, k.url, path) as CanvasNode["output"],
      artifacts: (node.artifacts ?? []).map((a) => (a.p === k.url ? { ...a, p: path } : a)),
    };
    if (isUnstoredNote(node.error)) patch.error = null;
    s.updateNode(k.nodeId, patch, { projectId: k.projectId, canvasId: k.canvasId });
  }
  if (project?.studio) {
    s.updateStudioOf(k.projectId, (studio) => ({
      shots: (studio.shots ?? []).map((shot) => {
        const named =
          shot.refs.includes(k.url) ||
          shot.frameImage === k.url ||
          shot.audioPath === k.url ||
          (shot.versions ?? []).some((v) => v.p === k.url);
        if (!named) return shot;
        return {
          ...shot,
          refs: swap(shot.refs, k.url, path) as string[],
          frameImage: shot.frameImage === k.url ? path : shot.frameImage,
          audioPath: shot.audioPath === k.url ? path : shot.audioPath,
          versions: (shot.versions ?? []).map((v) => (v.p === k.url ? { ...v, p: path } : v)),
          error: isUnstoredNote(shot.error) ? "" : shot.error,
        };
      }),
    }));
  }
  store.getState().bumpAssets();
}

async function tryStore(store: RunStore, k: Kept): Promise<void> {
  k.timer = null;
  const key = keyOf(k.projectId, k.url);
  if (kept.get(key) !== k) return;
  const dir = store.getState().projectDirs[k.projectId];
  // a project closed meanwhile is stored when it is opened again (the kept file stays)
  if (!dir || !store.getState().projects.some((p) => p.id === k.projectId)) return;
  if (!k.bytes && k.file) k.bytes = await fsReadFile(k.file).catch(() => null);
  if (!k.bytes) {
    try {
      k.bytes = await downloadAssetBytes(k.url);
    } catch (error) {
      if (kept.get(key) !== k) return;
      const verdict = downloadVerdict(error);
      if (verdict === "gone" || (verdict === "refused" && ++k.refused >= MAX_REFUSALS))
        return void giveUp(store, k, error);
      return noteUnstored(store, k, error);
    }
    void holdBytes(k);
  }
  try {
    const path = await storeResultBytes({
      projectDir: dir,
      canvasId: k.canvasId,
      nodeId: k.nodeId,
      title: k.title,
      url: k.url,
      bytes: k.bytes,
      mediaType: k.mediaType,
    });
    kept.delete(key);
    settle(store, k, path);
    if (k.file) {
      await fsRemove(k.file).catch(() => {});
      await writeIndex();
    }
  } catch (error) {
    noteUnstored(store, k, error);
  }
}

/** Still not stored: the node says why, and the next try is scheduled. */
function noteUnstored(store: RunStore, k: Kept, error: unknown): void {
  const note = unstoredNote(error, k.mediaType);
  const node = nodeOf(store, k);
  if (node && node.error !== note && (!node.error || isUnstoredNote(node.error)))
    store
      .getState()
      .updateNode(k.nodeId, { error: note }, { projectId: k.projectId, canvasId: k.canvasId });
  schedule(store, k);
}

// A provider's result address lives for hours, not for ever: once it answers that the file is
// gone there is nothing left to store, and trying every minute would only keep a card saying
// the result is on its way. A refusal of another kind may pass, so it gets a few tries; no
// answer at all (the network down) is always tried again.
const MAX_REFUSALS = 5;
type Verdict = "gone" | "refused" | "unanswered";
const GONE_STATUS = new Set([403, 404, 410]);
const EXPIRED = /expired|已过期|已失效|AccessDenied|NoSuchKey/i;

function downloadVerdict(error: unknown): Verdict {
  const text = messageOf(error, String(error));
  const status = /HTTP\s*(\d{3})\b/.exec(text);
  if (EXPIRED.test(text) || (status && GONE_STATUS.has(Number(status[1])))) return "gone";
  if (status || text === ASSET_TEXTS.badInlineData) return "refused";
  return "unanswered";
}

const without = (value: unknown, url: string): unknown =>
  Array.isArray(value) ? value.filter((v) => v !== url) : value === url ? null : value;
const names = (value: unknown, url: string) =>
  Array.isArray(value) ? value.includes(url) : value === url;

/** The result cannot be had any more: its node and shot say so, and it is tried no more. */
async function giveUp(store: RunStore, k: Kept, error: unknown): Promise<void> {
  console.warn(T.expiredLog, k.url, error);
  kept.delete(keyOf(k.projectId, k.url));
  const reason = T.resultExpired(T.expiredKind[k.mediaType] ?? T.expiredKind.image);
  const at = { projectId: k.projectId, canvasId: k.canvasId };
  const node = nodeOf(store, k);
  if (node && names(node.output, k.url)) {
    const output = without(node.output, k.url) as CanvasNode["output"];
    const left = Array.isArray(output) ? output.length > 0 : !!output;
    store.getState().updateNode(
      k.nodeId,
      {
        output,
        artifacts: (node.artifacts ?? []).filter((a) => a.p !== k.url),
        error: reason,
        ...(left ? {} : { status: "failed" as const }),
      },
      at,
    );
  }
  const project = store.getState().projects.find((p: Project) => p.id === k.projectId);
  if (project?.studio) {
    store.getState().updateStudioOf(k.projectId, (studio) => ({
      shots: (studio.shots ?? []).map((shot) => {
        const inVersions = (shot.versions ?? []).some((v) => v.p === k.url);
        const asAudio = shot.audioPath === k.url;
        if (!shot.refs.includes(k.url) && shot.frameImage !== k.url && !inVersions && !asAudio)
          return shot;
        const refs = shot.refs.filter((r) => r !== k.url);
        const versions = (shot.versions ?? []).filter((v) => v.p !== k.url);
        const lost = (shot.status === "framed" && !refs[0]) || (inVersions && !versions.length);
        return {
          ...shot,
          refs,
          frameImage: shot.frameImage === k.url ? "" : shot.frameImage,
          audioPath: asAudio ? null : shot.audioPath,
          versions,
          error: reason,
          status: lost ? "failed" : shot.status,
        };
      }),
    }));
  }
  store.getState().bumpAssets();
  if (k.file) {
    await fsRemove(k.file).catch(() => {});
    await writeIndex();
  }
}

function schedule(store: RunStore, k: Kept): void {
  if (k.timer || stopped) return;
  k.timer = setTimeout(() => void tryStore(store, k), retryWait(k.tries++));
}

let stopped = false;

/** Keeps one result the landing could not store, and stores it later by itself. */
export function keepUnstored(
  store: RunStore,
  at: { projectId: string; canvasId: string; nodeId: string; title: string },
  mediaType: KeptKind,
  result: UnstoredResult,
): void {
  if (!isDiskMode()) return;
  const key = keyOf(at.projectId, result.url);
  if (kept.has(key)) return;
  const k: Kept = {
    ...at,
    url: result.url,
    mediaType,
    file: "",
    bytes: result.bytes,
    tries: 0,
    refused: 0,
    timer: null,
  };
  kept.set(key, k);
  stopped = false;
  void holdBytes(k);
  schedule(store, k);
}

/**
 * After a restart or on opening a project: the kept files of the data folder are taken up
 * again, and a result still on a provider's address (the canvas saved, its file not) is stored
 * from that address while it still answers.
 */
export async function resumeUnstored(store: RunStore, projectId: string): Promise<void> {
  if (!isDiskMode()) return;
  stopped = false;
  for (const entry of await readIndex()) {
    if (entry.projectId !== projectId || kept.has(keyOf(projectId, entry.url))) continue;
    const k: Kept = { ...entry, bytes: null, tries: 0, refused: 0, timer: null };
    kept.set(keyOf(projectId, entry.url), k);
    void tryStore(store, k);
  }
  const project = store.getState().projects.find((p) => p.id === projectId);
  for (const canvas of project?.canvases ?? []) {
    for (const node of canvas.nodes) {
      if (node.status !== "succeeded" || node.isUpload) continue;
      const kind = mediaKindOf(node);
      if (!kind) continue;
      const outputs = Array.isArray(node.output) ? node.output : [node.output];
      for (const url of outputs) {
        if (!isUnstoredRef(url) || kept.has(keyOf(projectId, String(url)))) continue;
        if (/^blob:/i.test(String(url))) continue;
        const k: Kept = {
          projectId,
          canvasId: canvas.id,
          nodeId: node.id,
          title: node.title,
          url: String(url),
          mediaType: kind,
          file: "",
          bytes: null,
          tries: 0,
          refused: 0,
          timer: null,
        };
        kept.set(keyOf(projectId, k.url), k);
        void tryStore(store, k);
      }
    }
  }
}

const mediaKindOf = (node: CanvasNode): KeptKind | null =>
  node.type === "image" || node.type === "video" || node.type === "audio" ? node.type : null;

/**
 * What is kept and not stored yet (for the close question and tests).
 * @public Read by its test through a module loaded afresh.
 */
export const keptCount = () => kept.size;

/** Ends the retries (the page's stop, a test's end); kept files stay for the next start. */
export function stopResultKeeper(): void {
  stopped = true;
  for (const k of kept.values()) if (k.timer) clearTimeout(k.timer);
  kept.clear();
}
