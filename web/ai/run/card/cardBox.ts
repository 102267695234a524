// The generation card's size where what the node holds does not change it: a node with nothing
// to show (no output, no text, not running, not failed, not resized) draws the head strip and
// the type glyph on the empty preview, 202 by 213 whatever its type. Worked out from the card's
// styles: a 1 px border round a 35 px head strip (8 px padding round the 18 px "more" button,
// 1 px rule) and the body (8 px padding round the 160 px high preview). A text node whose text
// is sure to fit that preview draws at the same size, and a node showing one picture a size that
// follows from the picture's shape, once that is known.
import { NODE_TYPES, isNodeType, type CanvasNode } from "../../../canvas/model/records";
import { NODE_W, hasOutput } from "../../../canvas/view/flowMapping";
import { layoutPx } from "../../../canvas/nodes/handleBoxes";
import { textBlocks } from "./TextPreview";
import { pictureShape } from "./pictureShapes";

const CARD_W = NODE_W;
const CARD_H = 213;

export function generationCardBox(
  n: CanvasNode,
): { width: number; height: number; current?: boolean } | null {
  if (!isNodeType(n.type)) return null;
  if (n.status === "running" || n.status === "failed") return null;
  const mediaType = NODE_TYPES[n.type].mediaType;
  if (mediaType === "text") {
    const text = n.params?.text;
    if (n.params?.textSize != null) return null;
    if (typeof text === "string" && text && !fitsPreview(text)) return null;
  } else if (hasOutput(n.output)) {
    const picture = mediaType === "image" ? onlyPicture(n.output) : null;
    if (!picture) return null;
    const shape = pictureShape(picture);
    if (shape === "failed") return null;
    // Until the picture's shape is known, the card's box is the one it draws before its picture
    // has loaded. Once known, the shape's box is the size, unless the card was measured at
    // another size than that first box (a measurement the card itself made since).
    if (!shape) return { width: CARD_W, height: CARD_H };
    const m = n.measured;
    const early = !m || (m.width === CARD_W && m.height === CARD_H);
    return { ...pictureCardBox(shape), current: early };
  }
  return { width: CARD_W, height: CARD_H };
}

/** The one picture a node shows on its own (not as a grid of several), or null. */
function onlyPicture(output: CanvasNode["output"]): string | null {
  const list = Array.isArray(output) ? output : [output];
  return list.length === 1 && typeof list[0] === "string" && list[0] ? list[0] : null;
}

// The picture runs the preview's full width (the card's less its border and the body's padding)
// at its own shape, at most 260 px high; the preview stays at least 160 px high round it.
const PICTURE_W = CARD_W - 2 - 16;
const PICTURE_MAX_H = 260;
const PREVIEW_MIN_H = 160;
const CARD_CHROME_H = CARD_H - PREVIEW_MIN_H;

/** The card's box round a picture of this shape (its natural width and height, any unit). */
export function pictureCardBox(shape: { width: number; height: number }): {
  width: number;
  height: number;
} {
  const drawn = Math.min(PICTURE_MAX_H, layoutPx((PICTURE_W * shape.height) / shape.width));
  return { width: CARD_W, height: CARD_CHROME_H + Math.max(PREVIEW_MIN_H, drawn) };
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
