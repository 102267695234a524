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

const W_NS =
  'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
const PICTURE = `<w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><wp:docPr id="1" name="图片"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:blipFill><a:blip r:embed="rIdPic"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>`;
const run = (text: string) => `<w:r><w:t xml:space="preserve">${escapeXml(text)}</w:t></w:r>`;

/**
 * A Word document as Word saves one with notes and pictures: paragraphs whose "[n]" marks a
 * footnote reference and "[图]" a picture, its footnotes (and Word's separator) in their own part.
 */
export async function makeDocxWithParts(
  paragraphs: string[],
  footnotes: string[],
): Promise<Uint8Array> {
  const body = paragraphs
    .map((p) => {
      const pieces = p.split(/(\[\d+\]|\[图\])/).filter(Boolean);
      const runs = pieces.map((piece) => {
        const ref = /^\[(\d+)\]$/.exec(piece);
        if (ref) return `<w:r><w:footnoteReference w:id="${ref[1]}"/></w:r>`;
        return piece === "[图]" ? PICTURE : run(piece);
      });
      return `<w:p>${runs.join("")}</w:p>`;
    })
    .join("");
  const notes = footnotes
    .map(
      (text, i) =>
        `<w:footnote w:id="${i + 1}"><w:p><w:r><w:footnoteRef/></w:r>${run(` ${text}`)}</w:p></w:footnote>`,
    )
    .join("");
  const zip = new JSZip();
  zip.file(
    "[Content_Types].xml",
    CONTENT_TYPES.replace(
      "</Types>",
      '<Default Extension="png" ContentType="image/png"/><Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/></Types>',
    ),
  );
  zip.file("_rels/.rels", ROOT_RELS);
  zip.file(
    "word/_rels/document.xml.rels",
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdNotes" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/><Relationship Id="rIdPic" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/></Relationships>`,
  );
  zip.file(
    "word/document.xml",
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document ${W_NS}><w:body>${body}</w:body></w:document>`,
  );
  zip.file(
    "word/footnotes.xml",
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:footnotes ${W_NS}><w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote><w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>${notes}</w:footnotes>`,
  );
  zip.file("word/media/image1.png", new Uint8Array([0x89, 0x50, 0x4e, 0x47]));
  return zip.generateAsync({ type: "uint8array" });
}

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
