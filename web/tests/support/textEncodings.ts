// Tests only: text written in the encodings Chinese users keep their files in. The web view can
// decode GBK, GB18030 and Big5 but not write them, so the table of each is made from its own
// decoder: every two-byte code is decoded once and turned round.
const tables = new Map<string, Map<string, number[]>>();

function tableOf(label: string): Map<string, number[]> {
  let table = tables.get(label);
  if (table) return table;
  table = new Map();
  const decoder = new TextDecoder(label, { fatal: true });
  for (let lead = 0x81; lead <= 0xfe; lead++)
    for (let trail = 0x40; trail <= 0xfe; trail++) {
      let char: string;
      try {
        char = decoder.decode(Uint8Array.of(lead, trail));
      } catch {
        continue;
      }
      if (char.length === 1 && !table.has(char)) table.set(char, [lead, trail]);
    }
  tables.set(label, table);
  return table;
}

// A character outside GBK that GB18030 writes in four bytes: the first ideograph of extension B.
const GB18030_FOUR_BYTES: Readonly<Record<string, number[]>> = {
  "\u{20000}": [0x95, 0x32, 0x82, 0x36],
};

/** The text's bytes in a two-byte code page ("gbk", "gb18030", "big5"); ASCII stays one byte. */
export function encodeDoubleByte(text: string, label: "gbk" | "gb18030" | "big5"): Uint8Array {
  const table = tableOf(label === "gb18030" ? "gbk" : label);
  const out: number[] = [];
  for (const char of text) {
    const code = char.codePointAt(0)!;
    if (code < 0x80) {
      out.push(code);
      continue;
    }
    const pair = (label === "gb18030" ? GB18030_FOUR_BYTES[char] : undefined) ?? table.get(char);
    if (!pair) throw new Error(`${char} has no code in ${label}`);
    out.push(...pair);
  }
  return Uint8Array.from(out);
}

/** UTF-16 code units in either byte order, with or without the byte-order mark. */
export function encodeUtf16(text: string, order: "le" | "be", bom: boolean): Uint8Array {
  const units = (bom ? "\ufeff" : "") + text;
  const out = new Uint8Array(units.length * 2);
  for (let i = 0; i < units.length; i++) {
    const u = units.charCodeAt(i);
    const [first, second] = order === "le" ? [u & 0xff, u >> 8] : [u >> 8, u & 0xff];
    out[i * 2] = first;
    out[i * 2 + 1] = second;
  }
  return out;
}

/** UTF-8 with the byte-order mark Windows' Notepad writes. */
export const utf8WithBom = (text: string) =>
  Uint8Array.from([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(text)]);

/** Bytes from a fixed seed: the same "random" file on every run. */
export function seededBytes(length: number, seed = 79): Uint8Array {
  const out = new Uint8Array(length);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}
