// The text of an RTF document: control words and the groups that hold no text (font and colour
// tables, style sheet, document information, pictures, "\*" destinations) dropped; "\'xx" bytes
// decoded in the code page of the document ("\ansicpg") or of the font in use ("\fcharset");
// "\uN" characters with their "\ucN" fallbacks skipped; paragraphs and line breaks as lines.

export interface RtfText {
  text: string;
  /** Bytes that were no character in their code page, replaced by U+FFFD. */
  replaced: number;
}

// Destinations whose content is not part of the document's text.
const SKIPPED = new Set([
  "fonttbl",
  "colortbl",
  "stylesheet",
  "info",
  "pict",
  "object",
  "header",
  "headerl",
  "headerr",
  "headerf",
  "footer",
  "footerl",
  "footerr",
  "footerf",
  "listtable",
  "listoverridetable",
  "revtbl",
  "rsidtbl",
  "generator",
  "xmlnstbl",
  "themedata",
  "colorschememapping",
  "datastore",
  "latentstyles",
  "filetbl",
  "pgdsctbl",
  "mmathPr",
  "fldinst",
  "bkmkstart",
  "bkmkend",
  "nonshppict",
]);

// Windows code pages by font character set.
const CHARSET_CODE_PAGES: Readonly<Record<number, number>> = {
  128: 932,
  129: 949,
  134: 936,
  136: 950,
  161: 1253,
  162: 1254,
  163: 1258,
  177: 1255,
  178: 1256,
  186: 1257,
  204: 1251,
  222: 874,
  238: 1250,
};

const CODE_PAGE_LABELS: Readonly<Record<number, string>> = {
  936: "gb18030",
  54936: "gb18030",
  950: "big5",
  932: "shift_jis",
  949: "euc-kr",
  874: "windows-874",
  10000: "macintosh",
};

function labelOf(codePage: number): string {
  if (CODE_PAGE_LABELS[codePage]) return CODE_PAGE_LABELS[codePage];
  if (codePage >= 1250 && codePage <= 1258) return `windows-${codePage}`;
  return "windows-1252";
}

const SYMBOLS: Readonly<Record<string, string>> = {
  par: "\n",
  line: "\n",
  sect: "\n",
  page: "\n",
  row: "\n",
  tab: "\t",
  cell: "\t",
  emdash: "\u2014",
  endash: "\u2013",
  emspace: "\u2003",
  enspace: "\u2002",
  bullet: "\u2022",
  lquote: "\u2018",
  rquote: "\u2019",
  ldblquote: "\u201c",
  rdblquote: "\u201d",
};

interface GroupState {
  skip: boolean;
  /** Characters of the ASCII fallback to drop after each "\u". */
  uc: number;
  /** The font in use; null: the document's default font. */
  font: number | null;
  /** Inside the font table, where "\fN" starts a font's description. */
  fontTable: boolean;
}

const MAX_WORD = 32;
// A sign and ten digits.
const MAX_PARAM = 11;

const isLetter = (c: number) => (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a);
const isDigit = (c: number) => c >= 0x30 && c <= 0x39;

export const isRtf = (bytes: Uint8Array) =>
  bytes.length >= 5 && String.fromCharCode(...bytes.subarray(0, 5)) === "{\\rtf";

/** The document's text; its bytes are RTF, which is ASCII with any other byte written as "\'xx". */
export function rtfText(bytes: Uint8Array): RtfText {
  return new RtfReader(bytes).run();
}

class RtfReader {
  private at = 0;
  private out = "";
  private replaced = 0;
  private pending: number[] = [];
  private pendingPage = 1252;
  private fallbackLeft = 0;
  private docPage = 1252;
  private defaultFont = 0;
  private readonly fontPages = new Map<number, number>();
  /** The font the font table is describing. */
  private fontDef: number | null = null;
  private state: GroupState = { skip: false, uc: 1, font: null, fontTable: false };
  private readonly stack: GroupState[] = [];
  /** A "{" was just read: a "\*" or a destination word right after it names the group. */
  private groupStart = false;

  constructor(private readonly bytes: Uint8Array) {}

  run(): RtfText {
    const b = this.bytes;
    while (this.at < b.length) {
      const c = b[this.at];
      if (c === 0x7b) {
        this.at++;
        this.stack.push({ ...this.state });
        this.groupStart = true;
        continue;
      }
      if (c === 0x7d) {
        this.at++;
        this.flush();
        this.state = this.stack.pop() ?? this.state;
        this.groupStart = false;
        continue;
      }
      if (c === 0x5c) {
        this.control();
        continue;
      }
      this.at++;
      this.groupStart = false;
      // Line breaks and other control bytes in the file are not text: paragraphs are control
      // words (WordPad ends its files with a zero byte).
      if (c < 0x20) continue;
      this.byte(c);
    }
    this.flush();
    return { text: this.out, replaced: this.replaced };
  }

  private byte(c: number): void {
    if (this.fallbackLeft > 0) {
      this.fallbackLeft--;
      return;
    }
    if (this.state.skip) return;
    if (c < 0x80 && this.pending.length === 0) {
      this.out += String.fromCharCode(c);
      return;
    }
    const page = this.codePage();
    if (this.pending.length && this.pendingPage !== page) this.flush();
    this.pendingPage = page;
    this.pending.push(c);
  }

  private codePage(): number {
    return this.fontPages.get(this.state.font ?? this.defaultFont) ?? this.docPage;
  }

  private text(s: string): void {
    this.flush();
    if (!this.state.skip) this.out += s;
  }

  private flush(): void {
    if (!this.pending.length) return;
    const decoded = new TextDecoder(labelOf(this.pendingPage)).decode(
      Uint8Array.from(this.pending),
    );
    this.pending = [];
    for (const ch of decoded) if (ch === "\ufffd") this.replaced++;
    this.out += decoded;
  }

  private control(): void {
    const b = this.bytes;
    const next = b[this.at + 1];
    if (next === undefined) {
      this.at++;
      return;
    }
    if (!isLetter(next)) {
      this.symbol(next);
      return;
    }
    let end = this.at + 1;
    while (end < b.length && isLetter(b[end])) end++;
    // No control word is longer than 32 letters, nor its number than 10 digits: a longer run
    // (a damaged file) is passed over whole, and names no word nor number.
    const word =
      end - this.at - 1 > MAX_WORD ? "" : String.fromCharCode(...b.subarray(this.at + 1, end));
    let param: number | null = null;
    let numEnd = end;
    if (b[numEnd] === 0x2d || isDigit(b[numEnd])) {
      numEnd++;
      while (numEnd < b.length && isDigit(b[numEnd])) numEnd++;
      param =
        numEnd - end > MAX_PARAM ? NaN : Number(String.fromCharCode(...b.subarray(end, numEnd)));
      if (!Number.isFinite(param)) param = null;
    }
    this.at = numEnd;
    // One blank after a control word belongs to it.
    if (b[this.at] === 0x20) this.at++;
    const first = this.groupStart;
    this.groupStart = false;
    this.word(word, param, first);
  }

  private symbol(next: number): void {
    this.at += 2;
    const first = this.groupStart;
    this.groupStart = false;
    if (next === 0x27) {
      const hex = String.fromCharCode(...this.bytes.subarray(this.at, this.at + 2));
      this.at += 2;
      const value = parseInt(hex, 16);
      if (!Number.isNaN(value)) this.byte(value);
      return;
    }
    if (next === 0x2a) {
      // "{\*\dest …}": a destination a reader that does not know it skips.
      if (first) this.state.skip = true;
      return;
    }
    if (next === 0x5c || next === 0x7b || next === 0x7d) return this.byte(next);
    if (next === 0x7e) return this.text("\u00a0");
    if (next === 0x5f) return this.text("\u2011");
    if (next === 0x0a || next === 0x0d) return this.text("\n");
    // "\-" (optional hyphen), "\|", "\:" and others print nothing.
  }

  private word(word: string, param: number | null, first: boolean): void {
    if (first && SKIPPED.has(word)) {
      this.flush();
      this.state.skip = true;
      if (word === "fonttbl") this.state.fontTable = true;
      return;
    }
    switch (word) {
      case "ansicpg":
        if (param !== null && param > 0) this.docPage = param;
        return;
      case "deff":
        this.defaultFont = param ?? 0;
        return;
      case "uc":
        this.state.uc = Math.max(0, param ?? 1);
        return;
      case "u": {
        if (param === null) return;
        const code = param < 0 ? param + 65536 : param;
        this.text(String.fromCharCode(code));
        this.fallbackLeft = this.state.uc;
        return;
      }
      case "f":
        return this.font(param ?? 0);
      case "fcharset":
        if (this.state.fontTable && this.fontDef !== null && param !== null) {
          const page = CHARSET_CODE_PAGES[param];
          if (page) this.fontPages.set(this.fontDef, page);
        }
        return;
      case "cpg":
        if (this.state.fontTable && this.fontDef !== null && param !== null && param > 0)
          this.fontPages.set(this.fontDef, param);
        return;
      case "bin":
        // Raw bytes of a picture or object: never text.
        this.at += Math.max(0, param ?? 0);
        return;
      case "plain":
      case "pard":
        return;
    }
    const symbol = SYMBOLS[word];
    if (symbol !== undefined) this.text(symbol);
  }

  private font(n: number): void {
    if (this.state.fontTable) {
      this.fontDef = n;
      return;
    }
    this.flush();
    this.state.font = n;
  }
}
