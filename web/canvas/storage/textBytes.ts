// A text file's bytes turned into its text by what they are: a byte-order mark, else valid UTF-8,
// else UTF-16 without a mark (told by where its zero bytes stand), else the multi-byte encoding
// the bytes fit best: the one with the fewest bytes that are not characters in it, and of those
// the one whose text is made of the characters real text is made of (GB18030 covers GBK and
// GB2312; Big5; and the Japanese and Korean ones). A damaged text is read with its bad bytes
// replaced by U+FFFD and their count told; bytes that fit no text at all (binary) are refused.
import { isCommonHanzi } from "./commonHanzi";

export interface DecodedText {
  text: string;
  /** The TextDecoder label the text was decoded with. */
  encoding: string;
  /** How many bad byte runs were replaced by U+FFFD. */
  replaced: number;
}

// Single-byte code pages are left out: any byte string is "valid" in them, so they would turn a
// damaged or binary file into text.
const CANDIDATES = ["utf-8", "gb18030", "big5", "shift_jis", "euc-jp", "euc-kr"] as const;

// Control characters other than tab, line breaks and form feed are rare in real text (an old
// file's end-of-file mark, say), and frequent in bytes that only happen to decode.
const MAX_CONTROL_SHARE = 0.01;

// A text may have a few damaged places; one with more than this share of its characters
// replaced is not a damaged text but bytes of something else.
const MAX_REPLACED_SHARE = 0.02;
const ALWAYS_TAKEN_REPLACED = 2;

// Bytes in a legacy encoding seldom form valid UTF-8 sequences: a text that has this many valid
// ones per bad one is UTF-8 with damage.
const UTF8_VALID_PER_BAD = 4;

// Of the encodings nearly as clean as the cleanest, the one whose text reads best is taken.
const NEARLY_AS_CLEAN = 0.005;

// A text read in the wrong legacy encoding is made of rare characters: of any real text's
// characters, far more than this share are among the common ones (judged from this many on).
const MIN_FIT_SHARE = 0.2;
const FIT_JUDGED_FROM = 16;

// A text in UTF-16 read the wrong way round gives mostly characters outside the common ranges.
const MIN_UTF16_COMMON_SHARE = 0.9;

const REPLACEMENT = "\ufffd";

function decodeStrict(bytes: Uint8Array, label: string): string | null {
  try {
    return new TextDecoder(label, { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

function isControl(c: number): boolean {
  return (c < 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d && c !== 0x0c) || c === 0x7f;
}

function looksLikeText(text: string): boolean {
  if (!text) return true;
  let controls = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (isControl(c) || (c >= 0x80 && c <= 0x9f)) controls++;
  }
  return controls <= text.length * MAX_CONTROL_SHARE;
}

function byBom(bytes: Uint8Array): { label: string; size: number } | null {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf)
    return { label: "utf-8", size: 3 };
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return { label: "utf-16le", size: 2 };
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return { label: "utf-16be", size: 2 };
  return null;
}

// Characters that make up most of real text: ASCII, Latin letters, general punctuation, CJK
// punctuation, kana, ideographs, Hangul and full-width forms.
const COMMON_RANGES: ReadonlyArray<readonly [number, number]> = [
  [0x09, 0x0d],
  [0x20, 0x7e],
  [0xa0, 0x24f],
  [0x2000, 0x206f],
  [0x2e80, 0x2fdf],
  [0x3000, 0x30ff],
  [0x3400, 0x9fff],
  [0xac00, 0xd7a3],
  [0xff00, 0xffef],
];

function commonShare(text: string): number {
  if (!text) return 0;
  let common = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (COMMON_RANGES.some(([lo, hi]) => c >= lo && c <= hi)) common++;
  }
  return common / text.length;
}

/**
 * UTF-16 without a mark: the ASCII characters of a text (line breaks, blanks, digits) and some
 * ideographs (一, U+4E00) put zero bytes into it, which no byte encoding's text has. Of the two
 * byte orders, the one that reads as common characters is taken; random or binary bytes read as
 * neither. A file cut at an odd length or with a damaged unit is read with those replaced.
 */
function utf16ByZeros(bytes: Uint8Array): DecodedText | null {
  if (bytes.length < 2 || !bytes.includes(0)) return null;
  let best: Reading | null = null;
  let bestShare = 0;
  for (const label of ["utf-16le", "utf-16be"]) {
    const reading = read(bytes, label);
    const share = commonShare(reading.text.replaceAll(REPLACEMENT, ""));
    if (share > bestShare) {
      best = reading;
      bestShare = share;
    }
  }
  if (!best || bestShare < MIN_UTF16_COMMON_SHARE || !tolerable(best)) return null;
  return { text: best.text, encoding: best.label, replaced: best.replaced };
}

/** Characters that real text of the candidate scripts is mostly made of, beyond ASCII. */
function readsAsText(c: number, char: string): boolean {
  return (
    isCommonHanzi(char) ||
    (c >= 0x3000 && c <= 0x30ff) || // CJK punctuation and kana
    (c >= 0xac00 && c <= 0xd7a3) || // Hangul syllables
    (c >= 0xff01 && c <= 0xff5e) || // full-width punctuation and letters
    (c >= 0x2010 && c <= 0x2026) // dashes, quotes, ellipsis
  );
}

interface Reading {
  label: string;
  text: string;
  replaced: number;
  /** Characters beyond ASCII that are not replacements. */
  decoded: number;
  /** Of those, the ones real text is made of. */
  fitting: number;
}

/** How many U+FFFD the bytes hold written in UTF-8 (EF BF BD). */
function heldReplacements(bytes: Uint8Array): number {
  let n = 0;
  for (let i = bytes.indexOf(0xef); i >= 0 && i + 2 < bytes.length; i = bytes.indexOf(0xef, i + 1))
    if (bytes[i + 1] === 0xbf && bytes[i + 2] === 0xbd) n++;
  return n;
}

// How well a reading fits is judged on its start: a novel's first pages tell as well as all.
const FIT_SAMPLE = 100_000;

function read(bytes: Uint8Array, label: string): Reading {
  // The decoder drops a leading mark of its own encoding.
  const text = new TextDecoder(label).decode(bytes);
  let replacements = 0;
  for (let i = text.indexOf(REPLACEMENT); i >= 0; i = text.indexOf(REPLACEMENT, i + 1))
    replacements++;
  let decoded = 0;
  let fitting = 0;
  for (const char of text.slice(0, FIT_SAMPLE)) {
    const c = char.codePointAt(0)!;
    if (c < 0x80 || char === REPLACEMENT) continue;
    decoded++;
    if (readsAsText(c, char)) fitting++;
  }
  // A replacement character the file itself holds (written in UTF-8) is text, not damage.
  const held = label === "utf-8" ? heldReplacements(bytes) : 0;
  return { label, text, replaced: Math.max(0, replacements - held), decoded, fitting };
}

const fitShare = (r: Reading) => (r.decoded ? r.fitting / r.decoded : 0);

function tolerable(r: Reading): boolean {
  const most = Math.max(ALWAYS_TAKEN_REPLACED, r.text.length * MAX_REPLACED_SHARE);
  return r.replaced <= most && looksLikeText(r.text.replaceAll(REPLACEMENT, ""));
}

/** The reading among the multi-byte candidates that fits the bytes best; null: none does. */
function bestReading(bytes: Uint8Array): Reading | null {
  const readings = CANDIDATES.map((label) => read(bytes, label));
  const utf8 = readings[0];
  if (utf8.decoded >= UTF8_VALID_PER_BAD * utf8.replaced && tolerable(utf8)) return utf8;
  const usable = readings.filter(
    (r) => tolerable(r) && (r.decoded < FIT_JUDGED_FROM || fitShare(r) >= MIN_FIT_SHARE),
  );
  if (!usable.length) return null;
  const cleanest = Math.min(...usable.map((r) => r.replaced));
  const slack = Math.max(1, Math.ceil(bytes.length * NEARLY_AS_CLEAN));
  const near = usable.filter((r) => r.replaced <= cleanest + slack);
  // The candidates' order settles a tie: the readings are compared by fit, then by cleanliness.
  return near.reduce((best, r) => {
    const d = fitShare(r) - fitShare(best);
    if (d > 0 || (d === 0 && r.replaced < best.replaced)) return r;
    return best;
  });
}

/**
 * The file's text, or null when its bytes fit no text (a binary file, or one damaged past
 * reading). The byte-order mark is dropped.
 */
export function decodeTextBytes(bytes: Uint8Array): DecodedText | null {
  const bom = byBom(bytes);
  if (bom) {
    const marked = read(bytes, bom.label);
    if (tolerable(marked))
      return { text: marked.text, encoding: bom.label, replaced: marked.replaced };
    // A mark before bytes of another encoding: the rest is read for what it is.
    bytes = bytes.subarray(bom.size);
  }
  const utf8 = decodeStrict(bytes, "utf-8");
  if (utf8 !== null && looksLikeText(utf8)) return { text: utf8, encoding: "utf-8", replaced: 0 };
  const utf16 = utf16ByZeros(bytes);
  if (utf16) return utf16;
  const best = bestReading(bytes);
  return best ? { text: best.text, encoding: best.label, replaced: best.replaced } : null;
}
