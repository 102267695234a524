import { getShellVersion } from "./shellVersion";

function pieces(v: unknown): number[] {
  const text = v === undefined || v === null ? "" : String(v);
  return text.split(".").map((piece) => {
    const digits = /^\d+/.exec(piece);
    return digits ? parseInt(digits[0], 10) : 0;
  });
}

/** 1 when a is newer, -1 when older, 0 when equal; missing pieces count 0. */
export function compareVersions(a: unknown, b: unknown): number {
  const pa = pieces(a);
  const pb = pieces(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}

/** The newer of the pack and the base (the shell, whose built-in page runs without a pack). */
export function effectiveVersion(packVersion: string, base: string = getShellVersion()): string {
  return packVersion && compareVersions(packVersion, base) > 0 ? packVersion : base;
}
