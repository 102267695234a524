// What a model file's own structure says before any parser runs: whether the file is shorter
// than its records declare (cut in a download or a copy), and how many parts it would put on
// the stage. A parser fed a cut file fails somewhere inside its data with words that tell
// nothing (a cut FBX's last compressed array reads as "invalid block type"); and a file of
// hundreds of thousands of parts keeps the page from answering for minutes while the loader
// builds them and the stage walks them. Both are told here, from the bytes, in a few passes.
import type { ModelFormat } from "./sceneFiles";

/**
 * The most parts (meshes, objects, groups, nodes) a model may bring onto the stage. Every part
 * is an object the stage draws, clones and walks each frame; past this the page stalls.
 */
export const MODEL_PART_LIMIT = 10_000;

export interface ModelStructure {
  /** The file ends before the records it declares. */
  cut: boolean;
  /** The parts the file would make, or null where its form does not say. */
  parts: number | null;
}

const noWord: ModelStructure = { cut: false, parts: null };

const FBX_BINARY_MAGIC = "Kaydara FBX Binary";
const FBX_FIRST_RECORD = 27;
// From version 7500 a record's three header numbers are 64 bits wide.
const FBX_WIDE_VERSION = 7500;
const FBX_OLDEST_VERSION = 2000;
const FBX_NEWEST_VERSION = 9999;

const ascii = (bytes: Uint8Array, from: number, length: number) =>
  String.fromCharCode(...bytes.subarray(from, from + length));

interface FbxRecord {
  name: string;
  end: number;
  /** Where the nested records start. */
  children: number;
}

/** The record at `at`, null for the empty record that closes a list, "cut" when past the end. */
function fbxRecord(view: DataView, bytes: Uint8Array, at: number, wide: boolean) {
  const head = wide ? 25 : 13;
  if (at + head > bytes.length) return "cut" as const;
  // The name's length byte comes last in the header; the name itself may be cut too.
  if (at + head + bytes[at + head - 1] > bytes.length) return "cut" as const;
  const word = (o: number) =>
    wide ? Number(view.getBigUint64(at + o, true)) : view.getUint32(at + o, true);
  const end = word(0);
  const propsLength = word(wide ? 16 : 8);
  const nameLength = bytes[at + head - 1];
  if (end === 0 && propsLength === 0 && nameLength === 0) return null;
  const name = ascii(bytes, at + head, nameLength);
  // Past the records (a footer, or bytes that are no FBX) nothing is claimed: only a record
  // with a record's name that runs past the end says the file was cut.
  if (!/^[A-Za-z][A-Za-z0-9_]*$/.test(name)) return "damaged" as const;
  if (end > bytes.length) return "cut" as const;
  // A record that ends before its own header is no record: the file is damaged, not cut.
  if (end <= at) return "damaged" as const;
  const children = at + head + nameLength + propsLength;
  return { name, end, children } satisfies FbxRecord;
}

/** The top-level records of a binary FBX, walked by their end offsets. */
function binaryFbxStructure(bytes: Uint8Array): ModelStructure {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < FBX_FIRST_RECORD) return { cut: true, parts: null };
  const version = view.getUint32(23, true);
  // A header with no believable version is not an FBX written by any tool: its parser says why.
  if (version < FBX_OLDEST_VERSION || version > FBX_NEWEST_VERSION) return noWord;
  const wide = version >= FBX_WIDE_VERSION;
  let parts: number | null = null;
  for (let at = FBX_FIRST_RECORD; ;) {
    const record = fbxRecord(view, bytes, at, wide);
    if (record === null) return { cut: false, parts };
    if (record === "cut") return { cut: true, parts };
    if (record === "damaged") return { cut: false, parts };
    if (record.name === "Objects") {
      const inside = fbxModelCount(view, bytes, record, wide);
      if (inside === "cut") return { cut: true, parts };
      parts = inside;
    }
    at = record.end;
  }
}

/** The "Model" records among the objects: each becomes one object on the stage. */
function fbxModelCount(view: DataView, bytes: Uint8Array, objects: FbxRecord, wide: boolean) {
  let models = 0;
  for (let at = objects.children; at < objects.end;) {
    const child = fbxRecord(view, bytes, at, wide);
    if (child === null || child === "damaged") break;
    if (child === "cut" || child.end > objects.end) return "cut" as const;
    if (child.name === "Model") models += 1;
    at = child.end;
  }
  return models;
}

const GLB_JSON = 0x4e4f534a;

interface GltfJson {
  nodes?: { mesh?: number }[];
  meshes?: { primitives?: unknown[] }[];
}

/** A GLB's declared length and chunks against its size; parts from its node list. */
function glbStructure(bytes: Uint8Array): ModelStructure {
  if (bytes.length < 12) return { cut: true, parts: null };
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // The chunks end where the header's length says; bytes after it (padding a tool or a copy
  // added) are no chunk, and the loader does not read them either.
  const total = view.getUint32(8, true);
  if (total > bytes.length) return { cut: true, parts: null };
  let parts: number | null = null;
  for (let at = 12; at < total;) {
    if (at + 8 > total) return { cut: true, parts };
    const length = view.getUint32(at, true);
    if (at + 8 + length > total) return { cut: true, parts };
    if (view.getUint32(at + 4, true) === GLB_JSON && parts === null)
      parts = gltfParts(bytes.subarray(at + 8, at + 8 + length));
    at += 8 + length;
  }
  return { cut: false, parts };
}

/** Nodes, or the primitives the meshed nodes draw where those are more. */
function gltfParts(jsonBytes: Uint8Array): number | null {
  let json: GltfJson;
  try {
    json = JSON.parse(new TextDecoder().decode(jsonBytes)) as GltfJson;
  } catch {
    return null;
  }
  const nodes = Array.isArray(json.nodes) ? json.nodes : [];
  const meshes = Array.isArray(json.meshes) ? json.meshes : [];
  let drawn = 0;
  for (const node of nodes) {
    const primitives = typeof node?.mesh === "number" ? meshes[node.mesh]?.primitives : undefined;
    drawn += Array.isArray(primitives) ? primitives.length : 0;
  }
  return Math.max(nodes.length, drawn);
}

/** How many lines of the text start with one of the words (followed by a blank). */
function countLineStarts(text: string, words: readonly string[]): number {
  let count = 0;
  for (const word of words) {
    for (const lead of ["\n", "\r"]) {
      const needle = `${lead}${word}`;
      for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length)) {
        const next = text.charCodeAt(at + needle.length);
        // "o " and "g\t" open an object; "obj…" or "go" are other words.
        if (next === 0x20 || next === 0x09) count += 1;
      }
    }
    if (text.startsWith(word)) {
      const next = text.charCodeAt(word.length);
      if (next === 0x20 || next === 0x09) count += 1;
    }
  }
  return count;
}

/** The structure of a model file's bytes, read as the format its name says. */
export function modelStructure(bytes: Uint8Array, format: ModelFormat): ModelStructure {
  if (format === "glb") return ascii(bytes, 0, 4) === "glTF" ? glbStructure(bytes) : noWord;
  if (format === "fbx" && ascii(bytes, 0, FBX_BINARY_MAGIC.length) === FBX_BINARY_MAGIC)
    return binaryFbxStructure(bytes);
  const text = new TextDecoder("latin1").decode(bytes);
  // An OBJ starts an object at each "o" and "g"; an ASCII FBX has one "Model:" per object.
  if (format === "obj") return { cut: false, parts: countLineStarts(text, ["o", "g"]) };
  return {
    cut: false,
    parts: /^\s*FBXHeaderExtension/m.test(text.slice(0, 4096)) ? asciiFbxModels(text) : null,
  };
}

function asciiFbxModels(text: string): number {
  let count = 0;
  for (let at = text.indexOf("Model:"); at >= 0; at = text.indexOf("Model:", at + 6)) {
    // Only where the word opens its line ("Model: 123, …" after indentation).
    let i = at - 1;
    while (i >= 0 && (text[i] === " " || text[i] === "\t")) i -= 1;
    if (i < 0 || text[i] === "\n" || text[i] === "\r") count += 1;
  }
  return count;
}
