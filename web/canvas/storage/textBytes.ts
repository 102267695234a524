// A text file's bytes turned into its text by what they are: a byte-order mark, else valid UTF-8,
// else UTF-16 without a mark (told by where its zero bytes stand), else the encoding a detector
// finds among the East Asian multi-byte ones (GB18030 covers GBK and GB2312; Big5; and the
// Japanese and Korean ones), decoded by the web view's own TextDecoder. A text that none of
// these gives cleanly is not guessed at: the caller refuses it, so that no replacement
// character ever reaches a project.

export interface DecodedText {
  text: string;
  /** The TextDecoder label the text was decoded with. */
  encoding: string;
}

// The detector's names of the encodings that are taken from it, with TextDecoder's labels.
// Single-byte code pages are left out: any byte string is "valid" in them, so they would turn a
// damaged or binary file into text.
const DETECTED_LABELS: Readonly<Record<string, string>> = {
  GB18030: "gb18030",
  Big5: "big5",
  Shift_JIS: "shift_jis",
  "EUC-JP": "euc-jp",
  "EUC-KR": "euc-kr",
};

// The detector answers 100 for a text it is sure of and 10 for a bare possibility; a long
// Chinese text scores 100 in its own encoding.
const MIN_CONFIDENCE = 30;

// Control characters other than tab, line breaks and form feed are rare in real text (an old
// file's end-of-file mark, say), and frequent in bytes that only happen to decode.
const MAX_CONTROL_SHARE = 0.01;

type Chardet = typeof import("chardet");
let chardetModule: Promise<Chardet> | null = null;
const loadChardet = () =>
  (chardetModule ??= import("chardet")).catch((error: unknown) => {
    chardetModule = null;
    throw error;
  });

function decodeStrict(bytes: Uint8Array, label: string): string | null {
  try {
    return new TextDecoder(label, { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

function looksLikeText(text: string): boolean {
  if (!text) return true;
  let controls = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if ((c < 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d && c !== 0x0c) || c === 0x7f)
      controls++;
    else if (c >= 0x80 && c <= 0x9f) controls++;
  }
  return controls <= text.length * MAX_CONTROL_SHARE;
}

function byBom(bytes: Uint8Array): string | null {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return "utf-8";
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return "utf-16le";
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return "utf-16be";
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

// A text read in a detected encoding is nearly all common characters; a wrong guess is not.
const MIN_DETECTED_COMMON_SHARE = 0.8;

// A text in UTF-16 read the wrong way round gives mostly characters outside the common ranges.
const MIN_UTF16_COMMON_SHARE = 0.9;

/**
 * UTF-16 without a mark: the ASCII characters of a text (line breaks, blanks, digits) and some
 * ideographs (一, U+4E00) put zero bytes into it, which no byte encoding's text has. Of the two
 * byte orders, the one that reads as common characters is taken; random or binary bytes read as
 * neither.
 */
function utf16ByZeros(bytes: Uint8Array): DecodedText | null {
  if (bytes.length < 2 || bytes.length % 2 !== 0) return null;
  if (!bytes.includes(0)) return null;
  let best: DecodedText | null = null;
  let bestShare = 0;
  for (const label of ["utf-16le", "utf-16be"]) {
    const text = decodeStrict(bytes, label);
    const share = text === null ? 0 : commonShare(text);
    if (text !== null && share > bestShare) {
      best = { text, encoding: label };
      bestShare = share;
    }
  }
  return best && bestShare >= MIN_UTF16_COMMON_SHARE && looksLikeText(best.text) ? best : null;
}

function attempt(bytes: Uint8Array, label: string): DecodedText | null {
  const text = decodeStrict(bytes, label);
  return text !== null && looksLikeText(text) ? { text, encoding: label } : null;
}

/** The file's text, or null when its encoding cannot be told. The byte-order mark is dropped. */
export async function decodeTextBytes(bytes: Uint8Array): Promise<DecodedText | null> {
  const bom = byBom(bytes);
  if (bom) return attempt(bytes, bom);
  const utf8 = attempt(bytes, "utf-8");
  if (utf8) return utf8;
  const utf16 = utf16ByZeros(bytes);
  if (utf16) return utf16;
  const chardet = await loadChardet();
  for (const match of chardet.analyse(bytes)) {
    if (match.confidence < MIN_CONFIDENCE) break;
    const label = DETECTED_LABELS[match.name];
    const decoded = label ? attempt(bytes, label) : null;
    if (decoded && commonShare(decoded.text) >= MIN_DETECTED_COMMON_SHARE) return decoded;
  }
  return null;
}
