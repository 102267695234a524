// Script and novel files turned into plain text: text kinds as they are, Word documents through
// mammoth's raw text, PDF through pdf.js's text layer. mammoth and pdf.js are large, so each is
// loaded the first time a file of its kind comes in.
import type { PDFPageProxy } from "pdfjs-dist";
import { fsReadFile } from "./fileAccess";
import { rtfText, isRtf } from "./rtfText";
import { decodeTextBytes } from "./textBytes";
import { docxParts } from "./docxParts";
import { messageOf } from "../../frame/messageOf";

const TEXT_DOC_EXTENSIONS = ["txt", "md", "markdown", "srt", "json", "csv", "rtf", "log"] as const;

export const DOC_EXTENSIONS: readonly string[] = [...TEXT_DOC_EXTENSIONS, "docx", "pdf"];

const UNKNOWN_EXT = "未知";

const DOC_TEXTS = {
  noText: "文件里没有可读文本",
  notText:
    "文件内容不是文本：它的字节在 UTF-8、UTF-16、GBK/GB18030、Big5 等编码里都读不成文字，可能是其他类型的文件或已严重损坏；请确认选对了文件",
  replaced: (n: number) => `有 ${n} 处无法识别的字符已替换为 \ufffd`,
  pdfNamedDocx: "这个文件其实是 PDF，不是 Word 文档：请把扩展名改为 .pdf 后再导入",
  notDocx: "这不是 Word（.docx）文件：旧版 .doc 或其他格式请在 Word 里另存为 .docx 后再导入",
  docxDamaged: "Word 文件已损坏或不完整：请在 Word 里打开并重新保存后再导入",
  docxNamedPdf: "这个文件其实是 Word 文档，不是 PDF：请把扩展名改为 .docx 后再导入",
  notPdf: "这不是 PDF 文件：请确认文件类型，把扩展名改对后再导入",
  pdfDamaged: "PDF 文件已损坏或不完整：请重新下载或导出后再导入",
  pdfPassword: "PDF 文件设有密码：请先去掉密码再导入",
  pdfFailed: (reason: string) => `PDF 文件读取失败：请重新导出后再导入（${reason}）`,
  oldWord: "：这是旧版 Word 文档，请在 Word 或 WPS 里打开，另存为 .docx 后再导入",
  pdfOnlyPictures:
    "：这个 PDF 只有图片，没有文字层（多为扫描件），请先用文字识别（OCR）转成文字后再导入",
  pdfPicturePages: (pages: string) =>
    `第 ${pages} 页只有图片，没有文字层（多为扫描件），未读入；需要这些页请先用文字识别（OCR）转成文字后再导入`,
  pagesMore: (listed: string, count: number) => `${listed} 等共 ${count}`,
  picturesLeftOut: (count: number) => `Word 文件里的 ${count} 张图片未导入（只导入文字）`,
  notesHeading: "注释",
  unsupported: (ext: string) =>
    `不支持的格式 .${ext || UNKNOWN_EXT}（支持 ${DOC_EXTENSIONS.join(" / ")}）`,
} as const;

/** The extension of the path's file name in lower case: letters and digits after its last ".". */
function docExtension(path: string): string {
  const name =
    String(path ?? "")
      .split(/[/\\]/)
      .pop() ?? "";
  const dot = name.lastIndexOf(".");
  if (dot < 0) return "";
  return (/^[A-Za-z0-9]+/.exec(name.slice(dot + 1))?.[0] ?? "").toLowerCase();
}

const TEXT_KINDS: ReadonlySet<string> = new Set(TEXT_DOC_EXTENSIONS);

let mammothModule: Promise<typeof import("mammoth")> | null = null;
const loadMammoth = () => (mammothModule ??= import("mammoth"));

type PdfJs = typeof import("pdfjs-dist");
let pdfModule: Promise<PdfJs> | null = null;

// The worker is a front-end asset of its own, so pdf.js parses off the page's thread.
const loadPdfJs = () =>
  (pdfModule ??= Promise.all([
    import("pdfjs-dist"),
    import("pdfjs-dist/build/pdf.worker.min.mjs?url"),
  ]).then(([pdfjs, worker]) => {
    pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
    return pdfjs;
  })).catch((error: unknown) => {
    // A failed load (a missing chunk) is tried again on the next import.
    pdfModule = null;
    throw error;
  });

const startsWith = (bytes: Uint8Array, magic: string) =>
  bytes.length >= magic.length && [...magic].every((c, i) => bytes[i] === c.charCodeAt(0));
const ZIP_MAGIC = "PK\x03\x04";
const PDF_MAGIC = "%PDF-";
// A PDF may have a few bytes of junk before its header; readers look this far for it.
const PDF_HEADER_WITHIN = 1024;
const hasPdfHeader = (bytes: Uint8Array) =>
  String.fromCharCode(...bytes.subarray(0, PDF_HEADER_WITHIN)).includes(PDF_MAGIC);

/** A document's text and what the user should hear about its reading. */
export interface DocRead {
  text: string;
  /** Lines for the user: damage that was mended, parts of the file that did not come along. */
  notes: string[];
}

/** The body's text, then its footnotes and endnotes numbered under their own heading. */
async function docxRead(bytes: Uint8Array): Promise<DocRead> {
  const body = await docxText(bytes);
  const { notes, pictures } = docxParts(bytes);
  const listed = notes.map((note, i) => `[${i + 1}] ${note}`).join("\n");
  const text = listed ? `${body}\n\n${DOC_TEXTS.notesHeading}\n${listed}`.trim() : body;
  return { text, notes: pictures > 0 ? [DOC_TEXTS.picturesLeftOut(pictures)] : [] };
}

async function docxText(bytes: Uint8Array): Promise<string> {
  // The library's words for these ("Can't find end of central directory : is this a zip
  // file ?") say nothing to the user: the file's first bytes and the failure are told instead.
  if (hasPdfHeader(bytes)) throw new Error(DOC_TEXTS.pdfNamedDocx);
  if (!startsWith(bytes, ZIP_MAGIC)) throw new Error(DOC_TEXTS.notDocx);
  const mammoth = await loadMammoth();
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  let result: { value?: string } | undefined;
  try {
    result = await mammoth.extractRawText({ arrayBuffer: buffer as ArrayBuffer });
  } catch (error) {
    console.warn("[docs] Word 文件解析失败：", error);
    throw new Error(DOC_TEXTS.docxDamaged, { cause: error });
  }
  return (result?.value ?? "").trim();
}

/** pdf.js's failures in the user's words; its own words in brackets when none fits. */
function pdfFailure(error: unknown): Error {
  const name = (error as { name?: unknown } | null)?.name;
  const message = messageOf(error, String(error));
  if (name === "PasswordException") return new Error(DOC_TEXTS.pdfPassword, { cause: error });
  if (name === "InvalidPDFException" || name === "FormatError")
    return new Error(DOC_TEXTS.pdfDamaged, { cause: error });
  return new Error(DOC_TEXTS.pdfFailed(message), { cause: error });
}

/**
 * The strings of a page's text items, in order. The stream is read chunk by chunk: the web
 * view's streams cannot be walked with `for await`, on which pdf.js's own `getTextContent` relies.
 */
async function pageStrings(page: PDFPageProxy): Promise<string[]> {
  const reader = page.streamTextContent().getReader();
  const strings: string[] = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return strings;
    for (const item of (value as { items?: unknown[] })?.items ?? [])
      if (item && typeof item === "object" && "str" in item) strings.push(String(item.str));
  }
}

// The page build copies pdfjs-dist's data folders to "pdfjs/", beside the folder of the page's
// scripts (the page itself may sit deeper, as test pages do). The module's address is passed
// through a name so that the build does not take the folder for an asset of this module.
const moduleUrl = import.meta.url;
const pdfjsDataUrl = (dir: "cmaps" | "standard_fonts") =>
  new URL(`../pdfjs/${dir}/`, moduleUrl).href;

/** Whether the page paints a picture (the operator list names it; its pixels are not needed). */
async function pageHasPicture(pdfjs: PdfJs, page: PDFPageProxy): Promise<boolean> {
  const { OPS } = pdfjs;
  const painting = new Set<number>([
    OPS.paintImageXObject,
    OPS.paintInlineImageXObject,
    OPS.paintImageMaskXObject,
    OPS.paintImageXObjectRepeat,
    OPS.paintInlineImageXObjectGroup,
  ]);
  try {
    const list = await page.getOperatorList();
    return list.fnArray.some((fn) => painting.has(fn));
  } catch {
    return false;
  }
}

// A long run of scanned pages is told as its ranges; past this many ranges, the first of them
// and the count of pages.
const PAGE_RANGES_TOLD = 6;

/** Page numbers (ascending) as the user reads them: "2–4、7", or the first ranges "等共 N". */
function pageRangesText(pages: readonly number[]): string {
  const ranges: [number, number][] = [];
  for (const n of pages) {
    const last = ranges.at(-1);
    if (last && n === last[1] + 1) last[1] = n;
    else ranges.push([n, n]);
  }
  const told = ranges
    .slice(0, PAGE_RANGES_TOLD)
    .map(([a, b]) => (a === b ? `${a}` : `${a}–${b}`))
    .join("、");
  return ranges.length > PAGE_RANGES_TOLD ? DOC_TEXTS.pagesMore(told, pages.length) : told;
}

/**
 * The text layer of every page. A page without text that paints a picture is a scanned page:
 * a file of such pages alone is refused as a scan, and the pages of one that also has text are
 * named, since their words are not in what comes in. A blank page is no loss and is not named.
 */
async function pdfRead(bytes: Uint8Array): Promise<DocRead> {
  if (!hasPdfHeader(bytes))
    throw new Error(startsWith(bytes, ZIP_MAGIC) ? DOC_TEXTS.docxNamedPdf : DOC_TEXTS.notPdf);
  const pdfjs = await loadPdfJs();
  const task = pdfjs.getDocument({
    data: bytes,
    // A document's embedded scripts and font programs never become code run by the page.
    isEvalSupported: false,
    useSystemFonts: true,
    // Fonts that are not embedded (most Chinese PDFs) are read through the CMaps of their
    // predefined encodings; both data folders ship beside the page.
    cMapUrl: pdfjsDataUrl("cmaps"),
    cMapPacked: true,
    standardFontDataUrl: pdfjsDataUrl("standard_fonts"),
  });
  try {
    const doc = await task.promise.catch((error: unknown) => {
      throw pdfFailure(error);
    });
    const pages: string[] = [];
    const pictured: number[] = [];
    for (let n = 1; n <= doc.numPages; n++) {
      const page = await doc.getPage(n);
      try {
        const text = (await pageStrings(page)).join(" ").replace(/\s+/g, " ").trim();
        if (text) pages.push(text);
        else if (await pageHasPicture(pdfjs, page)) pictured.push(n);
      } finally {
        page.cleanup();
      }
    }
    const text = pages.join("\n\n").trim();
    if (!text && pictured.length) throw new Error(DOC_TEXTS.noText + DOC_TEXTS.pdfOnlyPictures);
    const notes =
      text && pictured.length ? [DOC_TEXTS.pdfPicturePages(pageRangesText(pictured))] : [];
    return { text, notes };
  } finally {
    await task.destroy();
  }
}

// Read as bytes and decoded here: the shell's text read takes UTF-8 only, and scripts and novels
// are kept in GBK, Big5 and UTF-16 as often. An RTF file is its text, not its markup.
function plainText(bytes: Uint8Array, ext: string): DocRead {
  const decoded = ext === "rtf" && isRtf(bytes) ? rtfText(bytes) : decodeTextBytes(bytes);
  if (!decoded) throw new Error(DOC_TEXTS.notText);
  const notes = decoded.replaced > 0 ? [DOC_TEXTS.replaced(decoded.replaced)] : [];
  return { text: decoded.text.trim(), notes };
}

/**
 * The document's text, trimmed, and what the user should hear about it; fails for other kinds
 * and for a document with no text.
 */
export async function readDocument(path: string): Promise<DocRead> {
  const ext = docExtension(path);
  let read: DocRead;
  if (TEXT_KINDS.has(ext)) read = plainText(await fsReadFile(path), ext);
  else if (ext === "docx") read = await docxRead(await fsReadFile(path));
  else if (ext === "pdf") read = await pdfRead(await fsReadFile(path));
  else if (ext === "doc") throw new Error(DOC_TEXTS.unsupported(ext) + DOC_TEXTS.oldWord);
  else throw new Error(DOC_TEXTS.unsupported(ext));
  if (!read.text) throw new Error(DOC_TEXTS.noText);
  return read;
}

/** The document's text, trimmed; fails for other kinds and for a document with no text. */
export async function readDocText(path: string): Promise<string> {
  return (await readDocument(path)).text;
}
