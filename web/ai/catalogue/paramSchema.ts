// Parameter schemas: which parameters a node shows, with which control and width, their
// defaults, the repairs made before a run or a model switch, and the reference capabilities.
import { getRegistry } from "./configLoader";
import { anyModel, findModel, ownParams } from "./modelRegistry";
import { PARAM_TEXTS } from "./texts";
import type { ModelDef, ParamDef, RefKind } from "./types";

export type NodeKind = "text" | "image" | "video" | "audio";
export type { RefKind };
// The reference capability is the registry's answer (its capabilities read it); the parameter
// schema's users find it here with the rest.
export { refCapability } from "./modelRegistry";
export type Params = Record<string, unknown>;

export interface ParamOption {
  label: string;
  value: string;
  enabled?: false;
  recommended?: true;
}

export type ControlKind = "ratio" | "segment" | "select" | "number" | "switch" | "text";

export const SPAN_WIDTH = 118;
const REF_PARAM_KEYS = ["ref_image", "ref_video", "ref_audio", "ref_text"] as const;
const COUNT_KEYS = ["count", "n", "batch", "num"];

const RATIO_VALUE = /^\d+(?:\.\d+)?\s*[:：x×]\s*\d+(?:\.\d+)?$/;
const RATIO_PARTS = /^(\d+(?:\.\d+)?)\s*[:：x×]\s*(\d+(?:\.\d+)?)$/;

const isBlank = (v: unknown) => v === undefined || v === null || v === "";
const asText = (v: unknown) => (v === undefined || v === null ? "" : String(v));

export function isPromptLikeKey(key: string): boolean {
  const k = String(key);
  return /prompt/i.test(k) || /^text$/i.test(k) || /(^|_)caption(_|$)/i.test(k);
}

function isWorkflowModel(modelId: string | null | undefined, model: ModelDef | null): boolean {
  return (
    (typeof modelId === "string" && modelId.startsWith("local:")) ||
    model?.direct === true ||
    model?.provider === "runninghub"
  );
}

/** The keys a model's parameter mapping binds to workflow nodes. */
function boundKeys(mapping: unknown): Set<string> {
  const keys = new Set<string>();
  if (Array.isArray(mapping)) {
    for (const e of mapping) {
      if (!e || typeof e !== "object") continue;
      const o = e as { from?: unknown; key?: unknown; param?: unknown };
      const k = o.from ?? o.key ?? o.param;
      if (typeof k === "string" && k) keys.add(k);
    }
  } else if (mapping && typeof mapping === "object") {
    for (const k of Object.keys(mapping)) keys.add(k);
  }
  return keys;
}

export function visibleParams(modelId: string | null | undefined, nodeType: string): ParamDef[] {
  const model = anyModel(modelId);
  const own = ownParams(model);
  const fallbacks = getRegistry().fallbacks ?? {};
  const fallback =
    nodeType === "image" || nodeType === "video" || nodeType === "audio"
      ? fallbacks[nodeType]
      : undefined;
  const candidates = own.length > 0 ? own : Array.isArray(fallback) ? fallback : [];
  const workflow = isWorkflowModel(modelId, model);
  const bound = own.length > 0 ? new Set<string>() : boundKeys(model?.paramMapping);
  return candidates.filter((d) => {
    if (!d || typeof d !== "object") return false;
    if (d.panel === false || d.show === false || d.enabled === false) return false;
    const key = String(d.key ?? "");
    if (isPromptLikeKey(key) && d.show !== true) return false;
    if (workflow && COUNT_KEYS.includes(key.toLowerCase())) return false;
    const refLike = /^ref/i.test(key);
    if (own.length > 0) return !(refLike && !workflow);
    if (bound.size > 0) return bound.has(key);
    return !(refLike && !workflow);
  });
}

export function modelDefaults(
  modelId: string | null | undefined,
  nodeType: string,
  params: Params | null | undefined,
): Params {
  const out: Params = { ...(params ?? {}) };
  for (const d of visibleParams(modelId, nodeType)) {
    const key = String(d.key ?? "");
    if (!key || key === "prompt" || key === "model" || /^ref_/i.test(key)) continue;
    if (isBlank(d.def)) continue;
    if (isBlank(out[key])) out[key] = d.def;
  }
  return out;
}

export function paramOptions(def: ParamDef): ParamOption[] {
  const list = Array.isArray(def?.options) ? def.options : [];
  const out: ParamOption[] = [];
  for (const o of list) {
    if (typeof o === "string" || typeof o === "number") {
      const t = String(o);
      if (t) out.push({ label: t, value: t });
      continue;
    }
    if (!o || typeof o !== "object") continue;
    const value = isBlank(o.value) ? "" : String(o.value);
    if (!value) continue;
    const option: ParamOption = {
      label: !isBlank(o.label) ? String(o.label) : value,
      value,
    };
    if (o.enabled === false) option.enabled = false;
    if (o.recommended === true) option.recommended = true;
    out.push(option);
  }
  return out;
}

export function enabledOptions(def: ParamDef): ParamOption[] {
  const all = paramOptions(def);
  const on = all.filter((o) => o.enabled !== false);
  return on.length > 0 ? on : all;
}

export function splitBadge(label: string): { main: string; badge: string } {
  const text = String(label ?? "");
  const at = text.indexOf("·");
  if (at < 0) return { main: text.trim(), badge: "" };
  return { main: text.slice(0, at).trim(), badge: text.slice(at + 1).trim() };
}

export function optionBadge(option: ParamOption): { main: string; badge: string; rec: boolean } {
  const { main, badge } = splitBadge(option.label);
  if (option.recommended) return { main, badge: "荐", rec: true };
  return { main, badge, rec: false };
}

export function isRatioOptions(def: ParamDef): boolean {
  const options = paramOptions(def);
  return options.length >= 2 && options.every((o) => RATIO_VALUE.test(o.value));
}

export function controlKind(def: ParamDef): ControlKind {
  const type = def?.type;
  if (type === "ratio") return "ratio";
  if ((type === "enum" || type === "select") && def.key === "ratio" && isRatioOptions(def))
    return "ratio";
  if (type === "enum") return paramOptions(def).length > 4 ? "select" : "segment";
  if (type === "integer") return "number";
  if (type === "switch") return "switch";
  if (type === "textarea") return "text";
  if (type === "segment" || type === "select" || type === "number" || type === "text") return type;
  return "text";
}

function textWidth(text: string): number {
  let w = 0;
  for (const ch of String(text)) {
    const c = ch.codePointAt(0) ?? 0;
    w += c >= 0x4e00 && c <= 0x9fff ? 11 : 6.5;
  }
  return w;
}

export function controlWidth(def: ParamDef): number {
  const kind = controlKind(def);
  const options = enabledOptions(def);
  switch (kind) {
    case "ratio":
      return 37 * options.length - 5;
    case "text":
    case "select":
      return 999;
    case "switch":
      return 46;
    case "segment":
      return (
        options.reduce((sum, o) => sum + textWidth(o.label) + 22, 0) +
        5 * Math.max(0, options.length - 1)
      );
    default:
      return 110;
  }
}

export function promptPlaceholder(modelId: string | null | undefined, kind: string): string {
  const tip = anyModel(modelId)?.promptTip;
  if (typeof tip === "string" && tip.trim()) return tip;
  const texts = PARAM_TEXTS.placeholders;
  if (kind === "image" || kind === "audio" || kind === "text") return texts[kind];
  return texts.video;
}

function readRatio(text: string): number | null {
  const m = RATIO_PARTS.exec(text.trim());
  if (!m) return null;
  const r = Number(m[1]) / Number(m[2]);
  return Number.isFinite(r) && r > 0 ? r : null;
}

/** The parameters of a node once the user picks another model. */
export function carryParamsToModel(
  params: Params | null | undefined,
  newModelId: string,
  nodeType: string,
): Params {
  const out: Params = { ...(params ?? {}), model: newModelId };
  for (const d of visibleParams(newModelId, nodeType)) {
    const key = String(d.key ?? "");
    if (!key || key === "model") continue;
    const options = paramOptions(d);
    const current = out[key];
    if (options.length === 0 || options.some((o) => o.value === asText(current))) continue;
    let chosen: string | undefined;
    const ratio =
      typeof current === "string" || typeof current === "number"
        ? readRatio(String(current))
        : null;
    if (ratio !== null && (isRatioOptions(d) || key === "ratio" || key === "size")) {
      let best = Infinity;
      for (const o of options) {
        const r = readRatio(o.value) ?? readRatio(o.label);
        if (r === null) continue;
        const diff = Math.abs(Math.log(r) - Math.log(ratio));
        if (diff < best) {
          best = diff;
          chosen = o.value;
        }
      }
    }
    chosen ??= options.find((o) => o.value === asText(d.def))?.value ?? options[0]?.value;
    out[key] = chosen ?? d.def;
  }
  return out;
}

/** Stored choices that the model no longer offers, put back on an offered one; null when none. */
export function repairEnumParams(
  modelId: string | null | undefined,
  nodeType: string,
  params: Params | null | undefined,
): Params | null {
  const source = params ?? {};
  const patch: Params = {};
  for (const d of visibleParams(modelId, nodeType)) {
    const key = String(d.key ?? "");
    if (/^ref_/i.test(key)) continue;
    const options = paramOptions(d);
    if (options.length === 0) continue;
    const value = source[key];
    if (isBlank(value) || options.some((o) => o.value === asText(value))) continue;
    const byDef = options.find((o) => o.value === asText(d.def));
    patch[key] = byDef ? asText(d.def) : options[0].value;
  }
  return Object.keys(patch).length > 0 ? { ...source, ...patch } : null;
}

/** The message of the first required parameter left blank, or null. */
export function checkRequiredParams(
  modelId: string | null | undefined,
  nodeType: string,
  params: Params | null | undefined,
  prompt: string | null | undefined,
): string | null {
  const values = params ?? {};
  for (const d of visibleParams(modelId, nodeType)) {
    const key = String(d.key ?? "");
    if ((REF_PARAM_KEYS as readonly string[]).includes(key) || d.required !== true) continue;
    let value = values[key];
    if (key === "prompt" && isBlank(value)) value = prompt;
    if (!asText(value).trim()) return PARAM_TEXTS.required(String(d.label ?? key));
  }
  return null;
}

/** The message of the first required reference kind the run has none of, or null. */
export function checkRequiredRefs(
  modelId: string | null | undefined,
  collected: Partial<Record<RefKind, number>>,
): string | null {
  for (const d of ownParams(findModel(modelId))) {
    const key = String(d.key ?? "");
    if (!(REF_PARAM_KEYS as readonly string[]).includes(key) || d.required !== true) continue;
    const kind = key.slice(4) as RefKind;
    if ((collected[kind] ?? 0) > 0) continue;
    const tip = typeof d.requiredTip === "string" ? d.requiredTip : "";
    return tip.trim()
      ? tip
      : PARAM_TEXTS.refRequired(PARAM_TEXTS.refKindNames[kind], PARAM_TEXTS.refNodeNames[kind]);
  }
  return null;
}
