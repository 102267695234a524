// Tests only: PDF files written byte by byte (objects, cross-reference table, trailer), with no
// imports, so that a real-program test can make them in node as the page's tests do.

/** Objects 1 … n (index 0 unused) with their cross-reference table and trailer. */
export function pdfOfObjects(objects: string[]): Uint8Array {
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
