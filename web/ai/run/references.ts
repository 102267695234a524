// A run's references: upstream outputs in edge order (the node's own only when nothing upstream
// of that kind has an output), project files handed on as "blob:" URLs, and the texts of
// upstream text nodes followed by the node's own.
import { mediaTypeOf, type Canvas, type CanvasNode } from "../../canvas/model/records";
import { REF_KINDS } from "../../canvas/model/refKinds";
import { fsReadFile } from "../../canvas/storage/fileAccess";
import { mimeOfExt } from "../../canvas/storage/assets";
import { isDiskMode } from "../../canvas/storage/modeFlags";
import { isSafeRelativePath, projectPath } from "../../canvas/storage/paths";
import { RUN_TEXTS as T } from "./texts";

export type MediaKind = "image" | "video" | "audio";
export const MEDIA_KINDS: MediaKind[] = ["image", "video", "audio"];

export interface References {
  image: string[];
  video: string[];
  audio: string[];
  text: string[];
}

const isText = (v: unknown): v is string => typeof v === "string";
const SENDABLE = /^(data:|https?:|blob:)/;

/** One incoming edge whose source gives the kind a reference. */
export interface UpstreamRef {
  edgeId: string;
  sourceId: string;
  src: string;
  title: string;
}

/**
 * The upstream references of a kind, in edge order: sources of the kind's media type that have
 * an output. A text source never counts here; its text goes out as a reference text.
 */
function upstreamRefs(canvas: Canvas, node: CanvasNode, kind: MediaKind): UpstreamRef[] {
  const byId = new Map(canvas.nodes.map((n) => [n.id, n]));
  const out: UpstreamRef[] = [];
  for (const edge of canvas.edges) {
    if (edge.target !== node.id) continue;
    const source = byId.get(edge.source);
    if (!source || mediaTypeOf(source.type) !== kind || !source.output) continue;
    const o = source.output;
    const src = kind === "audio" ? (o as string) : Array.isArray(o) ? (o[0] ?? "") : o;
    out.push({ edgeId: edge.id, sourceId: source.id, src, title: source.title ?? "" });
  }
  return out;
}

/** The node's own references of a kind: its list without empty entries, else its single value. */
export function ownRefs(node: CanvasNode, kind: MediaKind): string[] {
  const def = REF_KINDS[kind];
  const own = node.params?.[def.listKey];
  const list = Array.isArray(own) ? own.filter((r): r is string => isText(r) && r !== "") : [];
  if (list.length > 0) return list;
  const single = node.params?.[def.singleKey];
  return isText(single) && single !== "" ? [single] : [];
}

/**
 * Which references of a kind a run sends: the upstream ones when there are any, else the
 * node's own. The card's strip and its "@" numbers read the same answer.
 */
export function referencePlan(canvas: Canvas, node: CanvasNode, kind: MediaKind) {
  const upstream = upstreamRefs(canvas, node, kind);
  const own = ownRefs(node, kind);
  const sent = upstream.length > 0 ? upstream.map((u) => u.src) : own;
  return { upstream, own, sent, ownSent: upstream.length === 0 };
}

/** The kind's references as the canvas and the node hold them, before any file is read. */
export function rawReferences(canvas: Canvas, node: CanvasNode, kind: MediaKind): string[] {
  return referencePlan(canvas, node, kind).sent;
}

export function textReferences(canvas: Canvas, node: CanvasNode): string[] {
  const byId = new Map(canvas.nodes.map((n) => [n.id, n]));
  const out: string[] = [];
  for (const edge of canvas.edges) {
    if (edge.target !== node.id) continue;
    const source = byId.get(edge.source);
    if (!source || mediaTypeOf(source.type) !== "text") continue;
    const t = source.params?.text;
    if (t !== undefined && t !== null && String(t) !== "") out.push(String(t));
  }
  const own = node.params?.refTexts;
  if (Array.isArray(own)) for (const t of own) if (isText(t) && t !== "") out.push(t);
  return out;
}

/** Object URLs a run made; revoked together when the run ends. */
export class RunUrls {
  private readonly urls: string[] = [];
  add(blob: Blob): string {
    const url = URL.createObjectURL(blob);
    this.urls.push(url);
    return url;
  }
  revokeAll(): void {
    for (const url of this.urls.splice(0)) URL.revokeObjectURL(url);
  }
}

async function fileAsBlobUrl(dir: string, rel: string, urls: RunUrls): Promise<string> {
  const bytes = await fsReadFile(projectPath(dir, rel));
  const ext = /\.([A-Za-z0-9]+)$/.exec(rel)?.[1].toLowerCase() ?? "bin";
  return urls.add(new Blob([bytes as BlobPart], { type: mimeOfExt(ext) }));
}

/**
 * The kind's references ready to send, or the failure text. A project file is read only when it
 * names something inside the folder: canvas files can be written from the phone, and whatever
 * is read here goes out to a provider.
 */
export async function prepareReferences(
  canvas: Canvas,
  node: CanvasNode,
  kind: MediaKind,
  dir: string | null,
  urls: RunUrls,
): Promise<{ refs: string[] } | { error: string }> {
  const raw = rawReferences(canvas, node, kind);
  const label = T.refKind[kind];
  for (const ref of raw) {
    if (ref && !SENDABLE.test(ref) && !isSafeRelativePath(ref))
      return { error: T.prepareFailed(label, T.outsideProject(ref)) };
  }
  const converted: string[] = [];
  for (const ref of raw) {
    if (!ref || SENDABLE.test(ref) || !dir || !isDiskMode()) {
      converted.push(ref);
      continue;
    }
    try {
      converted.push(await fileAsBlobUrl(dir, ref, urls));
    } catch (error) {
      console.warn(T.refReadLog[kind], ref, error);
      converted.push(ref);
    }
  }
  const bad = converted.find((r) => r !== "" && !SENDABLE.test(r));
  if (bad !== undefined)
    return { error: T.prepareFailed(label, dir ? T.fileMissing(bad) : T.noFolder) };
  return { refs: converted.filter((r) => r !== "") };
}
