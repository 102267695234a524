// Caret work inside the editable prompt, done on the DOM directly so it behaves the same in every
// web view (and in tests): no execCommand, no Selection.modify.

export function editorRange(el: HTMLElement): Range | null {
  const sel = el.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const r = sel.getRangeAt(0);
  return el.contains(r.startContainer) ? r : null;
}

export function setCaret(node: Node, offset: number): void {
  const doc = node.ownerDocument ?? document;
  const r = doc.createRange();
  r.setStart(node, offset);
  r.collapse(true);
  const sel = doc.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(r);
}

export function caretAtEnd(el: HTMLElement): Range {
  const r = el.ownerDocument.createRange();
  r.selectNodeContents(el);
  r.collapse(false);
  const sel = el.ownerDocument.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(r);
  return r.cloneRange();
}

/** The text node and offset right before a collapsed caret, when there is one. */
function textBefore(r: Range): { node: Text; offset: number } | null {
  const c = r.startContainer;
  if (c.nodeType === 3) return { node: c as Text, offset: r.startOffset };
  const prev = c.childNodes[r.startOffset - 1];
  if (prev && prev.nodeType === 3)
    return { node: prev as Text, offset: prev.nodeValue?.length ?? 0 };
  return null;
}

/**
 * Collapses the selection to its end; when the character before it is one of `chars`, deletes
 * it. Returns whether it did.
 */
export function takeCharBefore(el: HTMLElement, chars: readonly string[]): boolean {
  const r = editorRange(el);
  if (!r) return false;
  r.collapse(false);
  const at = textBefore(r);
  const ch = at && at.offset > 0 ? (at.node.nodeValue ?? "")[at.offset - 1] : undefined;
  if (!at || ch === undefined || !chars.includes(ch)) {
    setCaret(r.startContainer, r.startOffset);
    return false;
  }
  at.node.deleteData(at.offset - 1, 1);
  setCaret(at.node, at.offset - 1);
  return true;
}

/** Inserts plain text (line feeds as BR) at the caret, replacing the selection. */
export function insertTextAtCaret(el: HTMLElement, text: string): void {
  const doc = el.ownerDocument;
  const r = editorRange(el) ?? caretAtEnd(el);
  r.deleteContents();
  const lines = text.split("\n");
  let last: Node | null = null;
  const frag = doc.createDocumentFragment();
  lines.forEach((line, i) => {
    if (i > 0) frag.appendChild((last = doc.createElement("br")));
    if (line) frag.appendChild((last = doc.createTextNode(line)));
  });
  if (!last) return;
  const c = r.startContainer;
  if (c.nodeType === 3 && lines.length === 1) {
    const t = c as Text;
    t.insertData(r.startOffset, text);
    setCaret(t, r.startOffset + text.length);
    return;
  }
  r.insertNode(frag);
  const end = last as Node;
  if (end.nodeType === 3) setCaret(end, end.nodeValue?.length ?? 0);
  else
    setCaret(
      end.parentNode as Node,
      Array.from(end.parentNode!.childNodes).indexOf(end as ChildNode) + 1,
    );
}

/**
 * When the text right before the caret in its text node is `token`, cuts it out and puts
 * `chip` in its place. Returns whether it did.
 */
export function replaceBeforeCaret(el: HTMLElement, token: string, chip: Node): boolean {
  const r = editorRange(el);
  if (!r) return false;
  const at = textBefore(r);
  if (!at) return false;
  const value = at.node.nodeValue ?? "";
  if (value.slice(0, at.offset).slice(-token.length) !== token || at.offset < token.length)
    return false;
  const start = at.offset - token.length;
  const tail = at.node.splitText(at.offset);
  at.node.deleteData(start, token.length);
  tail.parentNode?.insertBefore(chip, tail);
  if (!at.node.nodeValue) at.node.remove();
  if (!tail.nodeValue) tail.remove();
  return true;
}

/** A line break at the caret; a trailing one gets a marked partner so the new line shows. */
export function insertLineBreak(el: HTMLElement): void {
  const doc = el.ownerDocument;
  const r = editorRange(el) ?? caretAtEnd(el);
  r.deleteContents();
  const br = doc.createElement("br");
  r.insertNode(br);
  const parent = br.parentNode as Node;
  let next = br.nextSibling;
  while (next && next.nodeType === 3 && !next.nodeValue) next = next.nextSibling;
  if (!next) {
    const tail = doc.createElement("br");
    tail.setAttribute("data-tail", "1");
    parent.appendChild(tail);
  }
  setCaret(parent, Array.from(parent.childNodes).indexOf(br) + 1);
}

export function caretRect(el: HTMLElement): { left: number; top: number; bottom: number } {
  const r = editorRange(el);
  const rect =
    (r && typeof r.getBoundingClientRect === "function" && r.getBoundingClientRect()) || null;
  if (rect && (rect.left || rect.top || rect.bottom))
    return { left: rect.left, top: rect.top, bottom: rect.bottom };
  const box = el.getBoundingClientRect();
  return { left: box.left, top: box.top, bottom: box.bottom };
}
