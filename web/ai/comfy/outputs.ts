// A finished prompt's outputs as file URLs or texts, and the one-line diagnostics of a run
// that ended without files.
import { COMFY_TEXTS as T } from "./texts";
import { isRecord } from "./apiShapes";

type Rec = Record<string, unknown>;

interface FileRecord {
  filename?: unknown;
  subfolder?: unknown;
  type?: unknown;
}

export function outputMediaUrls(base: string, outputs: unknown): string[] {
  if (!isRecord(outputs)) return [];
  const files: FileRecord[] = [];
  for (const record of Object.values(outputs)) {
    if (!isRecord(record)) continue;
    // the server's own audio save nodes list their files under "audio"
    for (const key of ["images", "gifs", "audio"]) {
      const list = record[key];
      if (!Array.isArray(list)) continue;
      for (const f of list) if (isRecord(f) && f.filename) files.push(f);
    }
  }
  const typeOf = (f: FileRecord) => (f.type ? String(f.type) : "output");
  const kept = files.filter((f) => typeOf(f) === "output");
  // Workflows that end in a preview node leave only temporary files: take those then.
  const chosen = kept.length > 0 ? kept : files;
  return chosen.map((f) => {
    const query = new URLSearchParams();
    query.set("filename", String(f.filename));
    query.set("subfolder", f.subfolder ? String(f.subfolder) : "");
    query.set("type", typeOf(f));
    return `${base}/view?${query.toString()}`;
  });
}

export function outputTexts(outputs: unknown): string[] {
  if (!isRecord(outputs)) return [];
  const texts: string[] = [];
  for (const record of Object.values(outputs)) {
    if (!isRecord(record)) continue;
    const key = ["text", "string", "strings"].find(
      (k) => record[k] !== undefined && record[k] !== null,
    );
    if (!key) continue;
    const value = record[key];
    for (const item of Array.isArray(value) ? value : [value]) {
      const text = (item === null || item === undefined ? "" : String(item)).trim();
      if (text) texts.push(text);
    }
  }
  return texts;
}

const OUTPUT_NODE_CLASS_RE = /^Save|Preview|VHS_VideoCombine|ShowText|PreviewAny|showAnything/i;

export function summarizeOutputs(outputs: unknown, max = 220): string {
  try {
    if (!isRecord(outputs)) return T.summaryUnreadable;
    const parts = Object.entries(outputs).map(([id, record]) => {
      const keys = isRecord(record)
        ? Object.entries(record).map(([k, v]) => (Array.isArray(v) ? `${k}×${v.length}` : k))
        : [];
      return `${id}{${keys.join("|")}}`;
    });
    if (parts.length === 0) return T.summaryEmpty;
    const line = parts.join(", ");
    return line.length > max ? line.slice(0, max) + "…" : line;
  } catch {
    return T.summaryUnreadable;
  }
}

const outputNodes = (workflow: unknown, max: number): Array<[string, string]> => {
  if (!isRecord(workflow)) return [];
  const found: Array<[string, string]> = [];
  for (const [id, node] of Object.entries(workflow)) {
    const cls = isRecord(node) && typeof node.class_type === "string" ? node.class_type : "";
    if (cls && OUTPUT_NODE_CLASS_RE.test(cls)) found.push([id, cls]);
    if (found.length >= max) break;
  }
  return found;
};

export function listOutputNodes(workflow: unknown, max = 6): string {
  const nodes = outputNodes(workflow, max);
  return nodes.length ? nodes.map(([id, cls]) => `${id}:${cls}`).join(", ") : T.noneListed;
}

const isNodeMap = (v: unknown): v is Record<string, Rec> =>
  isRecord(v) &&
  Object.keys(v).length > 0 &&
  Object.values(v).every((n) => isRecord(n) && typeof n.class_type === "string");

function findNodeMap(value: unknown, depth = 0): Record<string, Rec> | null {
  if (depth > 8) return null;
  if (isNodeMap(value)) return value;
  if (Array.isArray(value)) {
    for (const item of value) {
      const found = findNodeMap(item, depth + 1);
      if (found) return found;
    }
    return null;
  }
  if (isRecord(value)) {
    for (const item of Object.values(value)) {
      const found = findNodeMap(item, depth + 1);
      if (found) return found;
    }
  }
  return null;
}

const typeName = (v: unknown): string =>
  v === null ? "null" : Array.isArray(v) ? "array" : typeof v;

export function describeExecutedOutputs(entry: unknown, workflow: unknown, max = 6): string {
  const prompt = isRecord(entry) ? entry.prompt : undefined;
  const executed = findNodeMap(prompt) ?? {};
  const items = outputNodes(workflow, max).map(([id, cls]) => {
    const node = executed[id];
    if (!node) return `${id}→${T.notReceived}`;
    const ranCls = String(node.class_type);
    const inputs = isRecord(node.inputs) ? node.inputs : {};
    const images = inputs.images;
    const state =
      images === undefined
        ? "缺"
        : Array.isArray(images) && images.length === 2 && typeof images[1] === "number"
          ? `→${String(images[0])}`
          : `值(${typeName(images)})`;
    return `${id}→${ranCls}${ranCls !== cls ? `≠本地:${cls}` : ""}(images${state})`;
  });
  const chain = ["29", "4", "7"]
    .map((id) => `${id}:${executed[id] ? String(executed[id].class_type) : T.noneListed}`)
    .join(" ");
  let target = "";
  if (Array.isArray(prompt) && prompt.length > 0) {
    let text: string;
    try {
      text = JSON.stringify(prompt[prompt.length - 1]) ?? "";
    } catch {
      text = "";
    }
    target = "；输出目标=" + text.slice(0, 90);
  }
  const count = Object.keys(executed).length;
  return `共${count}个节点；${items.length ? items.join(", ") : T.noOutputNodes}；链路 ${chain}${target}`;
}

type SavedKey = "images" | "gifs" | "audio";

/** Save nodes of the server itself whose file names follow from their prefix: list, extension. */
const SAVED_AS: Record<string, { key: SavedKey; ext: string }> = {
  SaveImage: { key: "images", ext: "png" },
  SaveAnimatedPNG: { key: "images", ext: "png" },
  SaveAnimatedWEBP: { key: "images", ext: "webp" },
  SaveWEBM: { key: "images", ext: "webm" },
  SaveAudio: { key: "audio", ext: "flac" },
  SaveAudioMP3: { key: "audio", ext: "mp3" },
  SaveAudioOpus: { key: "audio", ext: "opus" },
};

/** Where an output node's files go: the list they are named under and their extension. */
function savedAs(node: unknown): { key: SavedKey; ext: string } | null {
  if (!isRecord(node) || typeof node.class_type !== "string") return null;
  const inputs = isRecord(node.inputs) ? node.inputs : {};
  if (typeof inputs.filename_prefix !== "string") return null;
  const fixed = SAVED_AS[node.class_type];
  if (fixed) return fixed;
  switch (node.class_type) {
    case "SaveVideo": {
      const format = String(inputs.format ?? "auto");
      return format === "auto" || format === "mp4" ? { key: "images", ext: "mp4" } : null;
    }
    case "VHS_VideoCombine": {
      const format = String(inputs.format ?? "");
      const ext = format.includes("mp4")
        ? "mp4"
        : format.includes("webm")
          ? "webm"
          : format === "image/gif"
            ? "gif"
            : format === "image/webp"
              ? "webp"
              : "";
      return ext ? { key: "gifs", ext } : null;
    }
    default:
      return null;
  }
}

/**
 * The output nodes whose results cannot be looked for by name once the history is gone: the
 * preview nodes (their temporary files carry a random part), text outputs, save nodes of
 * formats whose names cannot be foreseen.
 */
export function unforeseenOutputs(workflow: unknown): string[] {
  return outputNodes(workflow, Infinity)
    .filter(([id]) => !savedAs((workflow as Rec)[id]))
    .map(([id, cls]) => `${id}:${cls}`);
}

/**
 * A copy of the workflow whose save nodes name their files after this submission too
 * ("kelbo" becomes "kelbo_<tag>"), so that its files can be found on the instance when its
 * history entry is gone; nodes whose file names cannot be foreseen are left alone.
 */
export function tagOutputPrefixes<W>(workflow: W, tag: string): W {
  if (!isRecord(workflow) || !tag) return workflow;
  const copy = structuredClone(workflow) as Record<string, unknown>;
  for (const node of Object.values(copy)) {
    if (!savedAs(node)) continue;
    const inputs = (node as Rec).inputs as Rec;
    inputs.filename_prefix = `${String(inputs.filename_prefix)}_${tag}`;
  }
  return copy as W;
}

/** A file a save node of the workflow writes, counted from 1 as the instance names them. */
export interface ExpectedOutput {
  nodeId: string;
  key: SavedKey;
  subfolder: string;
  /** The name without its counter: "<prefix>_" + 5 digits + "_." + `ext`. */
  stem: string;
  ext: string;
}

export function expectedOutputs(workflow: unknown): ExpectedOutput[] {
  if (!isRecord(workflow)) return [];
  const found: ExpectedOutput[] = [];
  for (const [nodeId, node] of Object.entries(workflow)) {
    const saved = savedAs(node);
    if (!saved) continue;
    const prefix = String(((node as Rec).inputs as Rec).filename_prefix);
    const slash = prefix.lastIndexOf("/");
    found.push({
      nodeId,
      key: saved.key,
      subfolder: slash >= 0 ? prefix.slice(0, slash) : "",
      stem: prefix.slice(slash + 1),
      ext: saved.ext,
    });
  }
  return found;
}

export type MediaKind = "image" | "video" | "audio";

const KIND_BY_EXTENSION: Record<string, MediaKind> = {
  png: "image",
  jpg: "image",
  jpeg: "image",
  webp: "image",
  bmp: "image",
  gif: "image",
  tif: "image",
  tiff: "image",
  mp4: "video",
  webm: "video",
  mov: "video",
  mkv: "video",
  avi: "video",
  m4v: "video",
  mp3: "audio",
  wav: "audio",
  flac: "audio",
  ogg: "audio",
  m4a: "audio",
  aac: "audio",
  opus: "audio",
};

/** What a result file is, by its name (an instance's `/view?filename=` or the path): or null. */
function mediaKindOf(url: string): MediaKind | null {
  let name = url;
  try {
    const parsed = new URL(url, "http://local.invalid/");
    name = parsed.searchParams.get("filename") ?? parsed.pathname;
  } catch {
    // a plain path is read as it is
  }
  const ext = /\.([a-z0-9]+)$/i.exec(name)?.[1]?.toLowerCase() ?? "";
  return KIND_BY_EXTENSION[ext] ?? null;
}

/**
 * A run's files in the order a node of `kind` takes them: a workflow may save a poster or a
 * last frame beside its video, and the instance lists them by node, so the video can come
 * last. A video or audio node takes the first file of its kind, moved to the front; an image
 * node takes its pictures, which come first, with `own` telling how many. Files whose kind is
 * not known by their name count as the node's own; the rest go to its history only.
 */
export function ownKindFirst(urls: string[], kind: MediaKind): { ordered: string[]; own: number } {
  const kinds = urls.map(mediaKindOf);
  if (kind === "image") {
    const mine = urls.filter((_, i) => kinds[i] === null || kinds[i] === "image");
    const rest = urls.filter((_, i) => !(kinds[i] === null || kinds[i] === "image"));
    return { ordered: [...mine, ...rest], own: mine.length };
  }
  const at = kinds.indexOf(kind);
  if (at <= 0) return { ordered: urls, own: urls.length > 0 ? 1 : 0 };
  return { ordered: [urls[at], ...urls.filter((_, i) => i !== at)], own: 1 };
}
