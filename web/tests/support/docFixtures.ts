// Tests only: small Word and PDF files made on the spot, for the document import. The PDF is
// written byte by byte (objects, cross-reference table, trailer), so a page holds exactly the
// text a case asks for, or only a picture as a scan does.
import JSZip from "jszip";
import { zlibSync } from "fflate";
import { pdfOfObjects } from "./pdfBytes";

export { makeCjkPdf } from "./pdfBytes";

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
