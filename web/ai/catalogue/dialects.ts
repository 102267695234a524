// Prompts point at references as "@N", numbered across all kinds; each model writes them in its
// own dialect (a template per kind with "{n}" for the number within the kind).
import { DIALECT_TEXTS } from "./texts";

export type RefKindName = "image" | "video" | "audio" | "text";
export type Dialect = Partial<Record<RefKindName, string>> & Record<string, unknown>;

export interface OrderedRef {
  kind: RefKindName;
  n: number;
  perType: number;
}

export const REF_KIND_LABELS: Record<RefKindName, string> = {
  image: "图片",
  video: "视频",
  audio: "音频",
  text: "文本",
};

const AT_REF_PATTERN = /@(\d{1,2})/g;
const KIND_ORDER: RefKindName[] = ["image", "video", "audio", "text"];

const counts = (v: unknown) => v !== undefined && v !== null && v !== "";

export function orderRefs(
  images: unknown[] = [],
  videos: unknown[] = [],
  audios: unknown[] = [],
  texts: unknown[] = [],
): OrderedRef[] {
  const lists: Record<RefKindName, unknown[]> = {
    image: images,
    video: videos,
    audio: audios,
    text: texts,
  };
  const out: OrderedRef[] = [];
  let n = 0;
  for (const kind of KIND_ORDER) {
    let perType = 0;
    for (const entry of Array.isArray(lists[kind]) ? lists[kind] : []) {
      if (!counts(entry)) continue;
      out.push({ kind, n: ++n, perType: ++perType });
    }
  }
  return out;
}

const hasN = (v: unknown): v is string => typeof v === "string" && v.includes("{n}");

export function isDialect(value: unknown): value is Dialect {
  if (!value || typeof value !== "object" || Array.isArray(value)) return false;
  return Object.values(value).some(hasN);
}

export function pickDialect(pluginDialect: unknown, refMark: unknown): Dialect | null {
  if (isDialect(pluginDialect)) return pluginDialect;
  if (isDialect(refMark)) return refMark;
  return null;
}

function markerPattern(template: string): RegExp {
  const escaped = template.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(escaped.split("\\{n\\}").join("(\\d{1,2})"), "g");
}

function templates(dialect: Dialect): Array<[string, string]> {
  return Object.entries(dialect).filter((e): e is [string, string] => hasN(e[1]));
}

/** The "@N" marks: each message once, in the order found. */
function atMessages(prompt: string, refs: OrderedRef[], dialect: Dialect | null): string[] {
  const out: string[] = [];
  const add = (m: string) => {
    if (!out.includes(m)) out.push(m);
  };
  for (const m of prompt.matchAll(AT_REF_PATTERN)) {
    const n = Number(m[1]);
    const ref = refs.find((r) => r.n === n);
    if (!ref) add(DIALECT_TEXTS.missingRef(n, refs.length));
    else if (!hasN(dialect?.[ref.kind]))
      add(DIALECT_TEXTS.unsupportedKind(REF_KIND_LABELS[ref.kind]));
  }
  return out;
}

export function checkRefs(prompt: string, refs: OrderedRef[], dialect: Dialect | null): string[] {
  const text = String(prompt ?? "");
  const out = atMessages(text, refs, dialect);
  if (dialect) {
    for (const [kind, template] of templates(dialect)) {
      for (const m of text.matchAll(markerPattern(template))) {
        const perType = Number(m[1]);
        if (!refs.some((r) => r.kind === kind && r.perType === perType)) {
          const msg = DIALECT_TEXTS.badMarker(m[0]);
          if (!out.includes(msg)) out.push(msg);
        }
      }
    }
  }
  return out;
}

export function translateRefs(
  prompt: string,
  refs: OrderedRef[],
  dialect: Dialect | null,
): { text: string; errors: string[] } {
  const text = String(prompt ?? "");
  const errors = atMessages(text, refs, dialect);
  if (errors.length > 0) return { text, errors };
  const translated = text.replace(AT_REF_PATTERN, (whole, digits: string) => {
    const ref = refs.find((r) => r.n === Number(digits));
    const template = ref ? dialect?.[ref.kind] : undefined;
    return ref && hasN(template) ? template.split("{n}").join(String(ref.perType)) : whole;
  });
  return { text: translated, errors };
}

export function untranslateRefs(
  text: string,
  refs: OrderedRef[],
  dialect: Dialect | null,
): { text: string; unmapped: string[] } {
  let out = String(text ?? "");
  const unmapped: string[] = [];
  if (!dialect) return { text: out, unmapped };
  for (const [kind, template] of templates(dialect)) {
    out = out.replace(markerPattern(template), (whole: string, digits: string) => {
      const ref = refs.find((r) => r.kind === kind && r.perType === Number(digits));
      if (ref) return `@${ref.n}`;
      if (!unmapped.includes(whole)) unmapped.push(whole);
      return whole;
    });
  }
  return { text: out, unmapped };
}
