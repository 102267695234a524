// Tests only: small Word and PDF files made on the spot, for the document import. The PDF is
// written byte by byte (objects, cross-reference table, trailer), so a page holds exactly the
// text a case asks for, or only a picture as a scan does.
import JSZip from "jszip";
import { zlibSync } from "fflate";

const CONTENT_TYPES = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>`;

const ROOT_RELS = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>`;

const escapeXml = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** A Word document with one paragraph per entry. */
export async function makeDocx(paragraphs: string[]): Promise<Uint8Array> {
  const body = paragraphs
    .map((p) => `<w:p><w:r><w:t xml:space="preserve">${escapeXml(p)}</w:t></w:r></w:p>`)
    .join("");
  const zip = new JSZip();
  zip.file("[Content_Types].xml", CONTENT_TYPES);
  zip.file("_rels/.rels", ROOT_RELS);
  zip.file(
    "word/document.xml",
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`,
  );
  return zip.generateAsync({ type: "uint8array" });
}

/** A page of text lines (ASCII), or a page holding only a picture (a scan without text layer). */
export type PdfPage = { lines: string[] } | { scan: true };

const escapePdf = (text: string) => text.replace(/[\\()]/g, (c) => `\\${c}`);

function pageContent(page: PdfPage): string {
  if ("scan" in page) return "q 200 0 0 200 100 500 cm /Im1 Do Q";
  const shown = page.lines.map((line, i) => `${i === 0 ? "" : "0 -18 Td "}(${escapePdf(line)}) Tj`);
  return `BT /F1 12 Tf 72 720 Td ${shown.join(" ")} ET`;
}

const latin1 = (bytes: Uint8Array) => Array.from(bytes, (b) => String.fromCharCode(b)).join("");

/** A PDF of the given pages, in order; `deflate` compresses the page contents as most files do. */
export function makePdf(pages: PdfPage[], { deflate = false } = {}): Uint8Array {
  // Objects: 1 catalog, 2 page tree, 3 font, 4 picture, then per page its page and content.
  const objects: string[] = [];
  const pageIds = pages.map((_, i) => 5 + i * 2);
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${pages.length} >>`;
  objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  objects[4] =
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray " +
    "/BitsPerComponent 8 /Length 4 >>\nstream\n\x00\x80\x80\xff\nendstream";
  pages.forEach((page, i) => {
    const plain = pageContent(page);
    const content = deflate
      ? latin1(zlibSync(Uint8Array.from(plain, (c) => c.charCodeAt(0))))
      : plain;
    const filter = deflate ? " /Filter /FlateDecode" : "";
    objects[pageIds[i]] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " +
      "/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> " +
      `/Contents ${pageIds[i] + 1} 0 R >>`;
    objects[pageIds[i] + 1] =
      `<< /Length ${content.length}${filter} >>\nstream\n${content}\nendstream`;
  });
  return pdfOfObjects(objects);
}

/** Objects 1 … n (index 0 unused) with their cross-reference table and trailer. */
function pdfOfObjects(objects: string[]): Uint8Array {
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = out.length;
    out += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = out.length;
  out += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++)
    out += `${String(offsets[id]).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  // Every character above is one byte (Latin-1), so string offsets are byte offsets.
  return Uint8Array.from(out, (c) => c.charCodeAt(0));
}

const ucs2Hex = (text: string) =>
  Array.from(text, (c) => c.charCodeAt(0).toString(16).padStart(4, "0")).join("");

/**
 * A Chinese PDF of the most common kind: one page in the font STSong-Light, which is not embedded
 * and is addressed through the predefined CMap UniGB-UCS2-H (codes are UCS-2 values). A reader
 * gets its text only with that CMap and Adobe-GB1's map to Unicode.
 */
export function makeCjkPdf(lines: string[]): Uint8Array {
  const shown = lines.map((line, i) => `${i === 0 ? "" : "0 -30 Td "}<${ucs2Hex(line)}> Tj`);
  const content = `BT /F1 24 Tf 72 700 Td ${shown.join(" ")} ET`;
  const objects: string[] = [];
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects[3] =
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " +
    "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>";
  objects[4] =
    "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H " +
    "/DescendantFonts [6 0 R] >>";
  objects[5] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  objects[6] =
    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light " +
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> " +
    "/FontDescriptor 7 0 R /DW 1000 >>";
  objects[7] =
    "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 " +
    "/FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 " +
    "/CapHeight 880 /StemV 93 >>";
  return pdfOfObjects(objects);
}
