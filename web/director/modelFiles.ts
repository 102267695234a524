// Reading the user's model files: one object URL and one parse per stored file, shared by every
// part of the stage that shows it, and given back with its last user. A URL per use defeated the
// loader's cache, parsed the file again on each remount and kept every old parse alive.
// three.js and its loaders load only when a model is first read.
import { useEffect, useState } from "react";
import type { AnimationClip, LoadingManager, Object3D } from "three";
import { logError } from "../frame/logging/logStore";
import { directorFileStore } from "./fileStore";
import { localModelStore } from "./localModelStore";
import { storageKeyOfUrl } from "./model/records";
import { modelFormatOf, type ModelFormat } from "./sceneFiles";
import { MODEL_PART_LIMIT, modelStructure } from "./modelStructure";

export const MODEL_READ_TEXTS = {
  missing: "模型文件已丢失",
  damaged: (format: string, reason: string) =>
    `模型文件无法读取（${format.toUpperCase()}）：${reason}`,
  cutOff: "文件不完整，可能在下载或复制时被截断，请重新导出或复制一份",
  notModel: (format: string) => `文件内容不是 ${format.toUpperCase()} 模型，请确认文件类型`,
  oldVersion: (format: string) =>
    `不支持这个版本的 ${format.toUpperCase()} 文件，请在建模软件里另存为较新的版本`,
  unreadable: "文件内容无法解析，请在建模软件里重新导出",
  corrupt: "文件内容已损坏，请重新导出或复制一份",
  tooManyParts: (parts: number) =>
    `模型有 ${parts} 个部件，超过上限 ${MODEL_PART_LIMIT} 个，导入会让页面长时间停止响应：请在建模软件里合并网格、减少物体后再导入`,
  otherKind: (actual: string, named: string, ext: string) =>
    `文件内容其实是 ${actual} 模型，不是 ${named.toUpperCase()}：请把文件扩展名改为 .${ext} 后再导入`,
  gltfText: "文件是 glTF 文本模型（.gltf），这里只收 GLB：请在建模软件里导出为 .glb 后再导入",
} as const;

/** What a model file's first bytes say it is, whatever its name. */
export type ModelKind = "glb" | "fbx" | "obj" | "gltf";

const KIND_LABELS: Readonly<Record<ModelKind, { label: string; ext: string }>> = {
  glb: { label: "GLB", ext: "glb" },
  fbx: { label: "FBX", ext: "fbx" },
  obj: { label: "OBJ", ext: "obj" },
  gltf: { label: "glTF", ext: "gltf" },
};

const FBX_BINARY_MAGIC = "Kaydara FBX Binary";
// How much of a file its kind is told from.
export const MODEL_SNIFF_BYTES = 4096;

// Control bytes other than tab, line breaks and form feed: not a text file.
const hasBinaryBytes = (head: Uint8Array) =>
  head.subarray(0, MODEL_SNIFF_BYTES).some((b) => b < 0x09 || (b > 0x0d && b < 0x20));

/**
 * The kind of model the bytes begin like: GLB's "glTF" magic, FBX's binary header or its ASCII
 * form's header comment and sections, glTF's JSON with its "asset", OBJ's statements. Null when
 * they look like none of these (a damaged file, or no model at all).
 */
export function sniffModelKind(head: Uint8Array): ModelKind | null {
  const ascii = String.fromCharCode(...head.subarray(0, MODEL_SNIFF_BYTES));
  if (ascii.startsWith("glTF")) return "glb";
  if (ascii.startsWith(FBX_BINARY_MAGIC)) return "fbx";
  const text = ascii.replace(/^\ufeff|^\xef\xbb\xbf/, "").trimStart();
  if (/^; ?FBX \d/.test(text) || /^FBXHeaderExtension\s*:/m.test(text)) return "fbx";
  if (text.startsWith("{") && /"asset"\s*:/.test(text)) return "gltf";
  // Printable text whose lines are OBJ statements (vertices, faces, groups, materials).
  if (!hasBinaryBytes(head) && /^(v|vn|vt|f|o|g|usemtl|mtllib)\s/m.test(text)) return "obj";
  return null;
}

/** Null when the file's first bytes fit its format or tell nothing, else what is wrong. */
export async function modelKindMismatch(file: Blob, format: ModelFormat): Promise<string | null> {
  const head = new Uint8Array(await file.slice(0, MODEL_SNIFF_BYTES).arrayBuffer());
  const kind = sniffModelKind(head);
  if (!kind || kind === format) return null;
  if (kind === "gltf") return MODEL_READ_TEXTS.gltfText;
  const { label, ext } = KIND_LABELS[kind];
  return MODEL_READ_TEXTS.otherKind(label, format, ext);
}

/** A model file refused before its parser ran; `reason` is in the user's words. */
export class ModelFileProblem extends Error {}

/**
 * The file's bytes, once they are known to be whole and of a size the stage can hold: a model
 * of another kind under this ending, a file shorter than its own records say and a model of
 * more parts than the limit are refused with the reason (a `ModelFileProblem`).
 */
export async function readModelBytes(file: Blob, format: ModelFormat): Promise<ArrayBuffer> {
  const otherKind = await modelKindMismatch(file, format);
  if (otherKind) throw new ModelFileProblem(otherKind);
  // Copied into this page's own buffer: the loaders test for ArrayBuffer, which a blob of
  // another realm would fail.
  const bytes = new Uint8Array(new Uint8Array(await file.arrayBuffer()));
  const structure = modelStructure(bytes, format);
  if (structure.cut) throw new ModelFileProblem(MODEL_READ_TEXTS.cutOff);
  if (structure.parts !== null && structure.parts > MODEL_PART_LIMIT)
    throw new ModelFileProblem(MODEL_READ_TEXTS.tooManyParts(structure.parts));
  return bytes.buffer;
}

/**
 * What is wrong with a model file, in the user's words, from its parser's error (which speaks
 * English, or the web view's own terms): an unsupported version, a file cut off or damaged, or
 * something that is not a model of that kind. The parser's text itself goes to the log only.
 * `head`, the file's first bytes, keeps a file that begins as its kind from being called
 * another kind when its parser trips further in.
 */
export function modelReadReason(error: unknown, format: ModelFormat, head?: Uint8Array): string {
  if (error instanceof ModelFileProblem) return error.message;
  const text = error instanceof Error ? `${error.name}: ${error.message}` : String(error ?? "");
  const ofItsKind = head ? sniffModelKind(head) === format : false;
  // FBXLoader's words for a file that has no FBX header at all.
  if (/cannot find the version number/i.test(text)) return MODEL_READ_TEXTS.notModel(format);
  if (/version|legacy|unsupported asset/i.test(text)) return MODEL_READ_TEXTS.oldVersion(format);
  if (
    /out of range|outside the bounds|offset is outside|beyond the end|unexpected end|unexpected EOF|end of (data|input|buffer|file)|truncat|premature|RangeError/i.test(
      text,
    )
  )
    return MODEL_READ_TEXTS.cutOff;
  // The inflater's words for a compressed array whose bytes were changed.
  if (/invalid (block type|length|distance|literal)|incorrect header check|inflate/i.test(text))
    return MODEL_READ_TEXTS.corrupt;
  if (
    /json|token|unknown format|magic|not an? |invalid|unexpected|no such|not supported/i.test(text)
  )
    return ofItsKind ? MODEL_READ_TEXTS.corrupt : MODEL_READ_TEXTS.notModel(format);
  return MODEL_READ_TEXTS.unreadable;
}

export interface LoadedModel {
  scene: Object3D;
  animations: AnimationClip[];
}

interface Entry {
  users: number;
  url: Promise<string | null> | null;
  madeUrl: string | null;
  parsed: Map<ModelFormat, Promise<LoadedModel>>;
}
const entries = new Map<string, Entry>();

/** The stored file: the scene's store first, then the browser's database. */
async function readStored(key: string): Promise<Blob | null> {
  const store = directorFileStore();
  const found = store ? await store.get(key).catch(() => null) : null;
  if (found) return found;
  const local = localModelStore();
  return local === store ? null : local.get(key).catch(() => null);
}

/** Takes a share of the key's URL and parse; `releaseAsset` gives it back. */
export function acquireAsset(key: string): void {
  const entry = entries.get(key) ?? { users: 0, url: null, madeUrl: null, parsed: new Map() };
  entry.users += 1;
  entries.set(key, entry);
}

export function releaseAsset(key: string): void {
  const entry = entries.get(key);
  if (!entry) return;
  entry.users -= 1;
  if (entry.users > 0) return;
  entries.delete(key);
  if (entry.madeUrl) URL.revokeObjectURL(entry.madeUrl);
}

/** The object URL of a key someone holds; null when its file is missing. */
export function assetObjectUrl(key: string): Promise<string | null> {
  const entry = entries.get(key);
  if (!entry) return Promise.resolve(null);
  entry.url ??= readStored(key).then((blob) => {
    // The last user may have gone while the file was read.
    if (!blob || entries.get(key) !== entry) return null;
    entry.madeUrl = URL.createObjectURL(blob);
    return entry.madeUrl;
  });
  return entry.url;
}

/** The key's parsed model, parsed once while anyone holds the key. */
export function loadAssetModel(key: string, format: ModelFormat): Promise<LoadedModel> {
  const entry = entries.get(key);
  const load = async () => {
    const blob = await readStored(key);
    if (!blob) throw new Error(MODEL_READ_TEXTS.missing);
    return parseModelFile(blob, format);
  };
  if (!entry) return load();
  let parsed = entry.parsed.get(format);
  if (!parsed) {
    parsed = load();
    entry.parsed.set(format, parsed);
    // A failed parse is not kept: the file may be replaced.
    parsed.catch(() => entry.parsed.delete(format));
  }
  return parsed;
}

/**
 * Loads a model before anything draws it (the export must not record an empty stage). It
 * settles once the file is parsed and holds it until the returned release is called.
 */
export async function preloadAsset(key: string, fileName: string): Promise<() => void> {
  const format = modelFormatOf(fileName);
  acquireAsset(key);
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    releaseAsset(key);
  };
  if (!format) return release;
  try {
    await loadAssetModel(key, format);
  } catch (error) {
    release();
    throw error;
  }
  return release;
}

type UrlRecord = { storageKey?: string; url?: string } | null | undefined;

/**
 * A record's address the page may show without a store: only its own inline bytes. Addresses
 * come from scene files, which are outside input: an http one would make the page fetch it.
 */
const inlineUrl = (url: unknown) =>
  typeof url === "string" && /^data:/i.test(url) ? url : undefined;

/**
 * The URL a loader can fetch for a record; undefined until its stored file is read, and for a
 * record whose address is neither a stored file nor inline data.
 */
export function useAssetObjectUrl(record: UrlRecord): string | undefined {
  const key = record?.storageKey || storageKeyOfUrl(record?.url);
  const [found, setFound] = useState<{ key: string; url: string } | null>(null);
  useEffect(() => {
    if (!key) return;
    let live = true;
    acquireAsset(key);
    void assetObjectUrl(key).then((url) => {
      if (live && url) setFound({ key, url });
    });
    return () => {
      live = false;
      releaseAsset(key);
    };
  }, [key]);
  if (!key) return inlineUrl(record?.url);
  return found?.key === key ? found.url : undefined;
}

// ---- parsing ----

const MISSING_TEXTURE = "kelboMissingTexture";
const missingByManager = new WeakMap<LoadingManager, Set<string>>();

/**
 * User files may name textures anywhere (glTF and FBX take http addresses): only the file's own
 * blob: and data: parts are read, anything else becomes an empty data URL, so the director
 * makes no network request.
 */
export async function userFileManager(): Promise<LoadingManager> {
  const { LoadingManager, Texture, TextureLoader } = await import("three");
  const manager = new LoadingManager();
  manager.setURLModifier((url) => (/^(blob|data):/i.test(url) ? url : "data:,"));
  // FBXLoader asks for a loader by the texture file's ending (".png"): a texture file that is not
  // inside the model becomes a placeholder marked missing, which `dropMissingTextures` takes off
  // its material. Given the refused address, the loader's texture would draw black.
  const inside = new TextureLoader(manager);
  const missing = new Set<string>();
  missingByManager.set(manager, missing);
  const textures = {
    path: "",
    setPath(path: string | undefined) {
      textures.path = path ?? "";
      inside.setPath(path ?? "");
      return textures;
    },
    load(url: string) {
      if (/^(blob|data):/i.test(url)) return inside.load(url);
      const name = url.split(/[/\\]/).pop() || url;
      missing.add(name);
      const placeholder = new Texture();
      placeholder.userData[MISSING_TEXTURE] = name;
      return placeholder;
    },
  };
  manager.addHandler(/^\.[a-z0-9]+$/i, textures as unknown as InstanceType<typeof TextureLoader>);
  return manager;
}

/** The texture files a model read through this manager named but did not hold, by name. */
export function missingTexturesOf(manager: LoadingManager): string[] {
  return [...(missingByManager.get(manager) ?? [])].sort();
}

/**
 * Takes the textures that are not there off every material under the root, so the model draws
 * in its materials' own colours. Answers how many texture slots were cleared.
 */
export function dropMissingTextures(root: Object3D): number {
  let dropped = 0;
  root.traverse((node) => {
    const material = (node as { material?: unknown }).material;
    for (const m of Array.isArray(material) ? material : material ? [material] : []) {
      const slots = m as Record<string, unknown> & { needsUpdate?: boolean };
      for (const [key, value] of Object.entries(slots)) {
        const texture = value as { isTexture?: boolean; userData?: Record<string, unknown> } | null;
        if (!texture?.isTexture || !texture.userData?.[MISSING_TEXTURE]) continue;
        slots[key] = null;
        slots.needsUpdate = true;
        dropped += 1;
      }
    }
  });
  return dropped;
}

/** The built-in mannequin's files come only from the page's own address. */
export async function builtinFileManager(): Promise<LoadingManager> {
  const { LoadingManager } = await import("three");
  const manager = new LoadingManager();
  const own = globalThis.location?.origin;
  manager.setURLModifier((url) => {
    try {
      return own && new URL(url, globalThis.location.href).origin === own ? url : "data:,";
    } catch {
      return "data:,";
    }
  });
  return manager;
}

/** Parses a model file's bytes with the loader of its format. */
export async function parseModelFile(file: Blob, format: ModelFormat): Promise<LoadedModel> {
  const manager = await userFileManager();
  let bytes: ArrayBuffer | null = null;
  try {
    // A model of another kind under this ending (a GLB named .fbx) is told so, not by the words
    // the wrong parser finds for it; so are a cut file and one of too many parts.
    bytes = await readModelBytes(file, format);
    if (format === "obj") {
      const { parseObjWithLooks } = await import("./objMaterials");
      const scene = await parseObjWithLooks(new TextDecoder().decode(bytes), manager);
      return { scene, animations: [] };
    }
    if (format === "glb") {
      const { GLTFLoader } = await import("three/examples/jsm/loaders/GLTFLoader.js");
      const gltf = await new GLTFLoader(manager).parseAsync(bytes, "");
      return { scene: gltf.scene, animations: gltf.animations ?? [] };
    }
    const { FBXLoader } = await import("three/examples/jsm/loaders/FBXLoader.js");
    const scene = new FBXLoader(manager).parse(bytes, "");
    dropMissingTextures(scene);
    return { scene, animations: scene.animations ?? [] };
  } catch (error) {
    if (!(error instanceof ModelFileProblem)) logError("director.modelFile", error, { format });
    const head = bytes
      ? new Uint8Array(bytes, 0, Math.min(bytes.byteLength, MODEL_SNIFF_BYTES))
      : undefined;
    throw new Error(MODEL_READ_TEXTS.damaged(format, modelReadReason(error, format, head)), {
      cause: error,
    });
  }
}
