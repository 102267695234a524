// Cost estimates and model descriptions from the catalogue's ordered rule lists.
import { getRegistry } from "./configLoader";
import { findModel } from "./modelRegistry";
import { modelDefaults, type Params } from "./paramSchema";
import { PARAM_TEXTS } from "./texts";

export interface CostEstimate {
  text: string;
  exact: boolean;
  tip: string;
}

// Rule patterns come from the server: only ids cut to this length are matched against them,
// which bounds the work a backtracking pattern can make the page do.
const MATCH_SUBJECT_LIMIT = 64;

const compiled = new Map<string, RegExp | null>();

/** A rule's pattern; null for a pattern that does not compile (the rule is then skipped). */
function compileMatch(match: unknown): RegExp | null {
  if (match instanceof RegExp) return match;
  if (typeof match !== "string") return null;
  if (compiled.has(match)) return compiled.get(match) ?? null;
  let re: RegExp | null = null;
  try {
    re = new RegExp(match);
  } catch {
    re = null;
  }
  compiled.set(match, re);
  return re;
}

function matches(match: unknown, subject: string): boolean {
  const re = compileMatch(match);
  if (!re) return false;
  re.lastIndex = 0;
  try {
    return re.test(subject.slice(0, MATCH_SUBJECT_LIMIT));
  } catch {
    return false;
  }
}

export function formatMoney(amount: number, currency?: string): string {
  return currency === "USD" ? `$${amount.toFixed(3)}` : `¥${amount.toFixed(2)}`;
}

export function durationSeconds(value: unknown): number {
  if (typeof value === "number") return value;
  const m = /\d+/.exec(value === undefined || value === null ? "" : String(value));
  return m ? parseInt(m[0], 10) : 5;
}

function pictureCount(value: unknown): number {
  const n = typeof value === "number" ? value : Number(value);
  if (!Number.isFinite(n) || n === 0) return 1;
  return Math.min(4, Math.max(1, n));
}

const priceOf = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function estimateCost(
  modelId: string | null | undefined,
  params: Params | null | undefined,
  nodeType: string,
): CostEstimate | null {
  if (!modelId || !params) return null;
  const values = modelDefaults(modelId, nodeType, params);
  const seconds = () => durationSeconds(values.duration ?? values.duration_seconds);
  const model = findModel(modelId);
  const pricing = model?.pricing;
  if (
    Array.isArray(model?.params) &&
    model.params.length > 0 &&
    pricing &&
    typeof pricing === "object"
  ) {
    const currency = pricing.currency || "CNY";
    const tip = pricing.note || "";
    const price = priceOf(pricing.price);
    if (price > 0 && pricing.unit === "image")
      return {
        text: PARAM_TEXTS.approx(formatMoney(price * pictureCount(values.count), currency)),
        exact: true,
        tip,
      };
    if (price > 0 && pricing.unit === "video")
      return {
        text: PARAM_TEXTS.approx(formatMoney(price * seconds(), currency)),
        exact: true,
        tip,
      };
    if (pricing.note) return { text: pricing.note, exact: false, tip };
  }
  const rules = getRegistry().pricingRules;
  const rule = (Array.isArray(rules) ? rules : []).find((r) => !!r && matches(r.match, modelId));
  if (!rule) return null;
  const tip = rule.note ?? "";
  const note = { text: rule.note ?? "", exact: false, tip };
  if (rule.unit === "image") {
    if (rule.price === null || rule.price === undefined) return note;
    return {
      text: PARAM_TEXTS.approx(formatMoney(rule.price * pictureCount(values.count), rule.currency)),
      exact: true,
      tip,
    };
  }
  if (rule.unit === "video") {
    if (!rule.byRes) return note;
    const resolution = values.resolution ? String(values.resolution) : "1080p";
    const rate = rule.byRes[resolution] ?? rule.byRes.default;
    if (typeof rate !== "number") return note;
    return {
      text: PARAM_TEXTS.approx(formatMoney(rate * seconds(), rule.currency)),
      exact: true,
      tip,
    };
  }
  return { text: rule.label ?? "", exact: false, tip };
}

export function describeModel(modelId: string | null | undefined): string {
  if (!modelId) return "";
  const subject = String(modelId).toLowerCase();
  const rules = getRegistry().descRules;
  const rule = (Array.isArray(rules) ? rules : []).find((r) => !!r && matches(r.match, subject));
  return rule?.desc ?? "";
}
