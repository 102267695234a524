// The plain shapes the ComfyUI client and the workflow modules share: a JSON object, an
// API-format workflow and its nodes, and how a value takes the type of the input it replaces.
type Rec = Record<string, unknown>;
export const isRecord = (v: unknown): v is Rec => !!v && typeof v === "object" && !Array.isArray(v);

export type ApiNode = {
  class_type: string;
  inputs?: Record<string, unknown>;
  [k: string]: unknown;
};
export type ApiWorkflow = Record<string, ApiNode>;

export function coerceLike(value: unknown, current: unknown): unknown {
  if (typeof current === "boolean") return String(value) === "true";
  if (typeof current === "number") {
    const n = Number(value);
    return Number.isFinite(n) ? n : current;
  }
  return String(value);
}
