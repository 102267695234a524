// What a Word document holds beside its body text, which the raw-text extraction leaves out:
// its footnotes and endnotes (read here from their own parts, to go at the end of the text)
// and its pictures (counted, so the user hears how many did not come along).
import { unzipSync } from "fflate";

const PARTS = {
  body: "word/document.xml",
  footnotes: "word/footnotes.xml",
  endnotes: "word/endnotes.xml",
} as const;

export interface DocxParts {
  /** The footnotes, then the endnotes, each as its text (paragraphs on lines of their own). */
  notes: string[];
  /** The pictures in the body. */
  pictures: number;
}

const ENTITIES: Readonly<Record<string, string>> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
};

const unescapeXml = (text: string) =>
  text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] !== "#") return ENTITIES[name] ?? whole;
    const code =
      name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : Number(name.slice(1));
    return Number.isFinite(code) && code > 0 && code <= 0x10ffff
      ? String.fromCodePoint(code)
      : whole;
  });

/** The text of one note: its runs' text, a tab for each tab, paragraphs as lines. */
function noteText(xml: string): string {
  const paragraphs = xml.match(/<w:p[\s>][\s\S]*?<\/w:p>/g) ?? [];
  return paragraphs
    .map((p) =>
      (p.match(/<w:t(?:\s[^>]*)?>[\s\S]*?<\/w:t>|<w:tab\/>|<w:br\/>/g) ?? [])
        .map((piece) =>
          piece === "<w:tab/>"
            ? "\t"
            : piece === "<w:br/>"
              ? "\n"
              : unescapeXml(piece.replace(/<[^>]+>/g, "")),
        )
        .join("")
        .trim(),
    )
    .filter(Boolean)
    .join("\n");
}

/** The notes of a footnotes or endnotes part, in order; the separators Word keeps are not notes. */
function notesOf(xml: string | undefined, tag: "footnote" | "endnote"): string[] {
  if (!xml) return [];
  const notes: string[] = [];
  for (const m of xml.matchAll(new RegExp(`<w:${tag}(\\s[^>]*)?>([\\s\\S]*?)</w:${tag}>`, "g"))) {
    if (/\bw:type="(separator|continuationSeparator|continuationNotice)"/.test(m[1] ?? ""))
      continue;
    const text = noteText(m[2]);
    if (text) notes.push(text);
  }
  return notes;
}

/** The footnotes, endnotes and picture count of a .docx's bytes; nothing for what is unreadable. */
export function docxParts(bytes: Uint8Array): DocxParts {
  let files: Record<string, Uint8Array>;
  try {
    const wanted = new Set<string>(Object.values(PARTS));
    files = unzipSync(bytes, { filter: (f) => wanted.has(f.name) });
  } catch {
    return { notes: [], pictures: 0 };
  }
  const text = (name: string) => (files[name] ? new TextDecoder().decode(files[name]) : undefined);
  const body = text(PARTS.body) ?? "";
  // A picture in a drawing, or an old-style (VML) one.
  const pictures = (body.match(/<pic:pic[\s>]|<v:imagedata[\s/>]/g) ?? []).length;
  return {
    notes: [
      ...notesOf(text(PARTS.footnotes), "footnote"),
      ...notesOf(text(PARTS.endnotes), "endnote"),
    ],
    pictures,
  };
}
