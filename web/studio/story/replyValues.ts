// Values read out of an AI reply, which is outside input: each reads as the type it names
// whatever the reply holds there.
import { isRecord } from "../model/recordValues";

export type Dict = Record<string, unknown>;

/** A reply's value as trimmed text: numbers as their decimal text, anything else empty. */
export function str(v: unknown): string {
  if (typeof v === "string") return v.trim();
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return "";
}
export const dict = (v: unknown): Dict => (isRecord(v) ? v : {});
export const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
export const joinPieces = (pieces: string[], sep: string) =>
  pieces.filter((p) => p !== "").join(sep);
