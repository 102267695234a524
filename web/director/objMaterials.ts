// An OBJ's looks live beside it: the material libraries its "mtllib" lines name, and the
// pictures those name. At import they are gathered from where the user keeps them and carried
// inside the one stored OBJ, as comment lines that other programs skip, so that a copy of the
// project folder, the model library and the clearing of unnamed files all keep them with it.
import type { LoadingManager, Object3D } from "three";
import { IMAGE_MIME } from "../canvas/storage/assets";

export const OBJ_MATERIAL_TEXTS = {
  missing: (names: readonly string[]) =>
    `模型的材质或贴图文件没有找到，已按无贴图显示：${names.join("、")}（请把它们和 .obj 放在同一文件夹里，或与 .obj 一起选中后重新导入）`,
  unshown: (names: readonly string[]) =>
    `贴图格式无法显示，已按无贴图显示：${names.join("、")}（请转为 PNG 或 JPG 后重新导入）`,
} as const;

const EMBEDDED = "# kelbo-embedded";
// Pictures the web view decodes (the canvas's own table); others (TGA, DDS, TIFF) are named to
// the user instead.
const PICTURE_MIME = IMAGE_MIME;

const extOf = (name: string) => /\.([A-Za-z0-9]+)$/.exec(name)?.[1].toLowerCase() ?? "";
export const baseName = (ref: string) => ref.split(/[/\\]/).pop() ?? ref;

/** The material library names of an OBJ's "mtllib" lines (one line may name several). */
export function materialLibraries(objText: string): string[] {
  const names: string[] = [];
  for (const m of objText.matchAll(/^[ \t]*mtllib[ \t]+(.+?)[ \t]*$/gm)) {
    // Names with blanks are common from Windows tools; a whole line that ends in ".mtl" is one.
    const rest = m[1];
    const parts = /\.mtl$/i.test(rest) && !/\.mtl[ \t]/i.test(rest) ? [rest] : rest.split(/[ \t]+/);
    for (const name of parts) if (name && !names.includes(name)) names.push(name);
  }
  return names;
}

// Texture statements and how many arguments each of their options takes.
const MAP_LINE = /^([ \t]*)(map_[A-Za-z]+|bump|disp|decal|refl|norm)[ \t]+(.+?)[ \t]*$/gim;
const OPTION_ARGS: Readonly<Record<string, number>> = {
  "-bm": 1,
  "-blendu": 1,
  "-blendv": 1,
  "-boost": 1,
  "-cc": 1,
  "-clamp": 1,
  "-imfchan": 1,
  "-texres": 1,
  "-type": 1,
  "-mm": 2,
  "-o": 3,
  "-s": 3,
  "-t": 3,
};

const WORD_OPTIONS = new Set(["-blendu", "-blendv", "-cc", "-clamp", "-imfchan", "-type"]);
// The options the stage's material reader understands; the others would become part of the name.
const KEPT_OPTIONS = new Set(["-bm", "-o", "-s"]);
// What a left-out number of a scale or an offset stands for.
const PADDED_DEFAULTS: Readonly<Record<string, string>> = { "-s": "1", "-o": "0" };

/** The file a texture statement names after its options, and the options the stage keeps. */
function textureArgs(args: string): { ref: string; kept: string[] } {
  const words = args.split(/[ \t]+/);
  const kept: string[] = [];
  let i = 0;
  while (i < words.length && words[i].toLowerCase() in OPTION_ARGS) {
    const option = words[i].toLowerCase();
    const taken = [words[i]];
    i += 1;
    // "-s 1 1" may leave out its last numbers: only numbers are taken as its arguments; the
    // switches ("-clamp on") take their one word.
    const takes = (w: string | undefined) =>
      w !== undefined && (WORD_OPTIONS.has(option) || /^-?[\d.]+$/.test(w));
    for (let k = 0; k < OPTION_ARGS[option] && i < words.length && takes(words[i]); k++)
      taken.push(words[i++]);
    // The stage's reader takes three numbers after "-s" and "-o" whatever follows, so the ones
    // left out are written with their defaults; else it would take the file name as one.
    const fill = PADDED_DEFAULTS[option];
    while (fill !== undefined && taken.length < 4) taken.push(fill);
    if (KEPT_OPTIONS.has(option)) kept.push(...taken);
  }
  return { ref: words.slice(i).join(" "), kept };
}
const textureRef = (args: string) => textureArgs(args).ref;

/** The texture files a material library names, each once, in order. */
export function textureRefs(mtlText: string): string[] {
  const refs: string[] = [];
  for (const m of mtlText.matchAll(MAP_LINE)) {
    const ref = textureRef(m[3]);
    if (ref && !refs.includes(ref)) refs.push(ref);
  }
  return refs;
}

/** Where an OBJ's companions are looked up: a file by the name its library gives. */
export type CompanionLookup = (ref: string) => Promise<Blob | null>;

export interface ObjLooks {
  materials: { name: string; text: string }[];
  textures: { ref: string; blob: Blob }[];
}

export interface GatheredObj {
  text: string;
  /** Libraries and pictures named but not found. */
  missing: string[];
  /** Pictures found in a form the web view cannot show. */
  unshown: string[];
}

const toBase64 = async (blob: Blob) => {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let out = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(out);
};
const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

/** The OBJ text with its looks carried inside, and what of them was not found. */
export async function gatherObjLooks(
  objText: string,
  lookup: CompanionLookup,
): Promise<GatheredObj> {
  const own = splitObjLooks(objText);
  const missing: string[] = [];
  const unshown: string[] = [];
  const lines: string[] = [];
  const carried = new Set(own.looks.materials.map((m) => m.name));
  for (const name of materialLibraries(own.obj)) {
    if (carried.has(name)) continue;
    const blob = await lookup(name);
    if (!blob) {
      missing.push(baseName(name));
      continue;
    }
    const text = await blob.text();
    lines.push(`${EMBEDDED} mtl ${encodeURIComponent(name)} ${await toBase64(new Blob([text]))}`);
    for (const ref of textureRefs(text)) {
      if (own.looks.textures.some((t) => t.ref === ref)) continue;
      if (!PICTURE_MIME[extOf(ref)]) {
        unshown.push(baseName(ref));
        continue;
      }
      const picture = await lookup(ref);
      if (!picture) missing.push(baseName(ref));
      else lines.push(`${EMBEDDED} texture ${encodeURIComponent(ref)} ${await toBase64(picture)}`);
    }
  }
  const text = lines.length ? `${objText.replace(/\s*$/, "")}\n${lines.join("\n")}\n` : objText;
  return { text, missing, unshown };
}

/** The OBJ's own statements apart from the looks carried in it. */
export function splitObjLooks(text: string): { obj: string; looks: ObjLooks } {
  const looks: ObjLooks = { materials: [], textures: [] };
  const at = text.indexOf(`\n${EMBEDDED} `);
  if (at < 0) return { obj: text, looks };
  for (const line of text.slice(at + 1).split(/\r?\n/)) {
    const m = /^# kelbo-embedded (mtl|texture) (\S+) (\S*)$/.exec(line);
    if (!m) continue;
    try {
      const name = decodeURIComponent(m[2]);
      const bytes = fromBase64(m[3]);
      if (m[1] === "mtl") looks.materials.push({ name, text: new TextDecoder().decode(bytes) });
      else
        looks.textures.push({
          ref: name,
          blob: new Blob([bytes], { type: PICTURE_MIME[extOf(name)] ?? "" }),
        });
    } catch {
      // A damaged carried line only loses its picture; the geometry still draws.
    }
  }
  return { obj: text.slice(0, at + 1), looks };
}

/**
 * The OBJ drawn with its carried materials and pictures; settles once the pictures are decoded
 * (the stage's first frame and a capture then show them). `manager` is the page's manager for
 * user files, whose addresses are pointed here at the carried pictures only.
 */
export async function parseObjWithLooks(text: string, manager: LoadingManager): Promise<Object3D> {
  const { obj, looks } = splitObjLooks(text);
  const { OBJLoader } = await import("three/examples/jsm/loaders/OBJLoader.js");
  const loader = new OBJLoader(manager);
  if (!looks.materials.length) return loader.parse(obj);
  const { MTLLoader } = await import("three/examples/jsm/loaders/MTLLoader.js");
  const urls = new Map(looks.textures.map((t) => [t.ref, URL.createObjectURL(t.blob)]));
  manager.setURLModifier((url) => urls.get(url) ?? (/^(blob|data):/i.test(url) ? url : "data:,"));
  // Pictures the libraries name but the file does not carry are left out, so their slots stay
  // empty instead of drawing black.
  const mtl = looks.materials
    .map((m) =>
      m.text.replace(MAP_LINE, (_line, lead: string, kind: string, args: string) => {
        const { ref, kept } = textureArgs(args);
        return urls.has(ref) ? `${lead}${[kind, ...kept, ref].join(" ")}` : "";
      }),
    )
    .join("\n");
  let pending = 0;
  const settled = new Promise<void>((resolve) => {
    manager.onStart = () => (pending += 1);
    manager.onLoad = () => resolve();
  });
  try {
    const creator = new MTLLoader(manager).parse(mtl, "");
    creator.preload();
    loader.setMaterials(creator);
    const scene = loader.parse(obj);
    if (pending > 0) await settled;
    return scene;
  } finally {
    for (const url of urls.values()) URL.revokeObjectURL(url);
  }
}
