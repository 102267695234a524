// The generation card's size where what the node holds does not change it: a node with nothing
// to show (no output, no text, not running, not failed, not resized) draws the head strip and
// the type glyph on the empty preview, 202 by 213 whatever its type. Worked out from the card's
// styles: a 1 px border round a 35 px head strip (8 px padding round the 18 px "more" button,
// 1 px rule) and the body (8 px padding round the 160 px high preview). A text node whose text
// is sure to fit that preview draws at the same size.
import { NODE_TYPES, isNodeType, type CanvasNode } from "../../../canvas/model/records";
import { NODE_W, hasOutput } from "../../../canvas/view/flowMapping";
import { textBlocks } from "./TextPreview";

export const CARD_W = NODE_W;
export const CARD_H = 213;

export function generationCardBox(n: CanvasNode): { width: number; height: number } | null {
  if (!isNodeType(n.type)) return null;
  if (n.status === "running" || n.status === "failed") return null;
  if (NODE_TYPES[n.type].mediaType === "text") {
    const text = n.params?.text;
    if (n.params?.textSize != null) return null;
    if (typeof text === "string" && text && !fitsPreview(text)) return null;
  } else if (hasOutput(n.output)) return null;
  return { width: CARD_W, height: CARD_H };
}

// The preview's text runs in 12 px type, 18 px lines, between 8 px paddings inside the body's:
// 168 px to a line and 144 px of lines before the preview grows past its 160 px.
const FONT_PX = 12;
const LINE_W = CARD_W - 2 - 16 - 16;
// Eight lines of 18 px fill the preview; a line that mixes scripts can stand a few pixels taller,
// so no more than six are counted as fitting.
const FIT_LINES = 6;

/**
 * Characters whose glyphs are no wider than the type's size: ASCII and Latin-1, the dashes,
 * quotes and ellipsis of general punctuation, and the CJK ideographs, marks, kana, Hangul and
 * full-width forms, one em each. Anything else (tabs, emoji, line separators, other scripts,
 * whose widest letters may pass an em) leaves the card to be measured.
 */
function atMostOneEm(c: number): boolean {
  return (
    (c >= 0x20 && c <= 0x7e) ||
    (c >= 0xa0 && c <= 0xff) ||
    (c >= 0x2010 && c <= 0x2027) ||
    (c >= 0x3000 && c <= 0x30ff) ||
    (c >= 0x3400 && c <= 0x4dbf) ||
    (c >= 0x4e00 && c <= 0x9fff) ||
    (c >= 0xac00 && c <= 0xd7af) ||
    (c >= 0xff00 && c <= 0xffef)
  );
}

/**
 * Whether the text surely lays out within the preview's fixed height, counted with every
 * character one em wide (no narrower glyph can add a line) and one line more for each line that
 * wraps (where a word or a CJK mark that may not start a line is carried over). Headings are
 * drawn larger: a text with one is measured.
 */
export function fitsPreview(text: string): boolean {
  // More characters than six full lines and their breaks hold never fit: a long text is not read.
  if (text.length > FIT_LINES * (LINE_W / FONT_PX + 1)) return false;
  if (textBlocks(text).some((b) => b.heading)) return false;
  let lines = 0;
  for (const line of text.split(/\r?\n/)) {
    let width = 0;
    for (const ch of line) {
      if (!atMostOneEm(ch.codePointAt(0)!)) return false;
      width += FONT_PX;
    }
    lines += width <= LINE_W ? 1 : Math.ceil(width / LINE_W) + 1;
    if (lines > FIT_LINES) return false;
  }
  return true;
}
