// A finished prompt's outputs as file URLs or texts, and the one-line diagnostics of a run
// that ended without files.
import { COMFY_TEXTS as T } from "./texts";
import { isRecord } from "./client";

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
    for (const key of ["images", "gifs"]) {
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

export const OUTPUT_NODE_CLASS_RE =
  /^Save|Preview|VHS_VideoCombine|ShowText|PreviewAny|showAnything/i;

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
