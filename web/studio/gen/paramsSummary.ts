// The short form of what a generation will send: the size and the quality a model will get.
import {
  isRatioOptions,
  modelDefaults,
  paramOptions,
  visibleParams,
} from "../../ai/catalogue/paramSchema";
import type { ParamDef } from "../../ai/catalogue/types";

const isEmpty = (v: unknown) => v === undefined || v === null || v === "";

function labelOf(def: ParamDef | undefined, value: unknown): string {
  if (!def || isEmpty(value)) return "";
  const text = String(value);
  const option = paramOptions(def).find((o) => o.value === text);
  if (!option) return text;
  return option.label.split("·")[0].trim() || text;
}

export function paramsSummary(
  modelId: string | null | undefined,
  params: Record<string, unknown> | null | undefined,
  type = "image",
): string {
  if (!modelId) return "";
  const defs = visibleParams(modelId, type);
  const values = modelDefaults(modelId, type, params ?? {});
  const byKey = (key: string) => defs.find((d) => d.key === key);
  const size = defs.find((d) => isRatioOptions(d)) ?? byKey("ratio") ?? byKey("size");
  const quality = byKey("resolution") ?? byKey("quality");
  return [size, quality]
    .map((d) => (d ? labelOf(d, values[String(d.key)]) : ""))
    .filter(Boolean)
    .join(" · ");
}
