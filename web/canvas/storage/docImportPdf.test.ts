import { describe, expect, it, vi } from "vitest";
import { desktopPage } from "../../tests/support/storageModes";
import { makePdf, type PdfPage } from "../../tests/support/docFixtures";

// pdf.js's build for node, with its parser on this thread (the page runs the same parser in its
// own worker asset: tests/browser/workbench.test.ts).
vi.mock("pdfjs-dist", async () => {
  // @ts-expect-error the parser's module ships without its own declarations
  const parser = await import("pdfjs-dist/legacy/build/pdf.worker.mjs");
  (globalThis as { pdfjsWorker?: unknown }).pdfjsWorker = parser;
  return import("pdfjs-dist/legacy/build/pdf.mjs");
});

const text = (line: string): PdfPage => ({ lines: [line] });
const scan: PdfPage = { scan: true };
const blank: PdfPage = { lines: [] };
const scans = (n: number) => Array.from({ length: n }, () => scan);
const told = (pages: string) =>
  `第 ${pages} 页只有图片，没有文字层（多为扫描件），未读入；需要这些页请先用文字识别（OCR）转成文字后再导入`;

async function readPdf(pages: PdfPage[]) {
  const shell = desktopPage();
  shell.disk.put("/home/user/docs/book.pdf", makePdf(pages, { deflate: true }));
  const { readDocument } = await import("./docImport");
  return readDocument("/home/user/docs/book.pdf");
}

// A book whose first pages have a text layer and whose others are scans came in as its first
// pages alone, without a word that the rest had not been read.
describe("a PDF with scanned pages among its text pages", () => {
  it.each([
    [
      "two text pages, then 38 scans",
      [text("Preface"), text("Contents"), ...scans(38)],
      "Preface\n\nContents",
      [told("3–40")],
    ],
    [
      "scans between and after text, a blank page among them",
      [text("One"), scan, scan, scan, text("Five"), blank, scan],
      "One\n\nFive",
      [told("2–4、7")],
    ],
    [
      "scans on every other page, more runs than are named",
      [
        text("Start"),
        ...Array.from({ length: 8 }, (_, i) => [scan, text(`Page ${i * 2 + 3}`)]).flat(),
      ],
      ["Start", ...Array.from({ length: 8 }, (_, i) => `Page ${i * 2 + 3}`)].join("\n\n"),
      [told("2、4、6、8、10、12 等共 8")],
    ],
    ["text with blank pages only", [text("Title"), blank, text("Body")], "Title\n\nBody", []],
  ])("%s: the text pages come in, any scanned ones named", async (_, pages, body, notes) => {
    expect(await readPdf(pages)).toEqual({ text: body, notes });
  });

  it("one of scans and blank pages alone is refused as a scan", async () => {
    await expect(readPdf([scan, blank, scan])).rejects.toThrow(
      "文件里没有可读文本：这个 PDF 只有图片，没有文字层（多为扫描件），请先用文字识别（OCR）转成文字后再导入",
    );
  });
});
