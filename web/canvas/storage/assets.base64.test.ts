// @vitest-environment node
import { describe, expect, it } from "vitest";
import { bytesToBase64 } from "./assets";

// The page's one base64 encoder: it builds its text in pieces, so the piece edges and a long
// input are where it would go wrong.
const bytes = (n: number) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + 3) & 0xff);

describe("bytesToBase64", () => {
  it.each([0, 1, 2, 3, 32767, 32768, 32769, 65536 + 5, 3_000_000])("%i bytes", (n) => {
    const b = bytes(n);
    expect(bytesToBase64(b)).toBe(Buffer.from(b).toString("base64"));
  });
});
