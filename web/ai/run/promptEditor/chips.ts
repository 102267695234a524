// The editor's content as DOM: reference and skill chips built node by node, so a name from a
// file, a title or the plug-in market can only ever show as text, never become markup.
import { REF_KIND_LABELS } from "../../catalogue/dialects";
import { resolveAssetUrl } from "../../../canvas/storage/assets";
import type { PanelRef } from "./refKinds";
import { isSlash } from "./skillTokens";
import { PROMPT_EDITOR_TEXTS as T } from "./texts";

const SVG_NS = "http://www.w3.org/2000/svg";
const ICONS = {
  cross: "M6 6l12 12M18 6L6 18",
  speaker: "M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 010 6",
  bolt: "M13 2L4 14h7l-1 8 9-12h-7z",
};

function icon(doc: Document, path: string): SVGSVGElement {
  const svg = doc.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("width", "12");
  svg.setAttribute("height", "12");
  svg.setAttribute("aria-hidden", "true");
  const p = doc.createElementNS(SVG_NS, "path");
  p.setAttribute("d", path);
  p.setAttribute("fill", "none");
  p.setAttribute("stroke", "currentColor");
  p.setAttribute("stroke-width", "2");
  svg.appendChild(p);
  return svg;
}

function span(doc: Document, className: string, text?: string): HTMLSpanElement {
  const el = doc.createElement("span");
  el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

function removeButton(doc: Document, title: string): HTMLButtonElement {
  const b = doc.createElement("button");
  b.type = "button";
  b.className = "gs-chip-x";
  b.tabIndex = -1;
  b.setAttribute("title", title);
  b.appendChild(icon(doc, ICONS.cross));
  return b;
}

function chipShell(doc: Document, className: string, token: string, title: string) {
  const chip = span(doc, className);
  chip.setAttribute("contenteditable", "false");
  chip.setAttribute("data-token", token);
  chip.setAttribute("title", title);
  return chip;
}

const refChipName = (ref: PanelRef): string =>
  ref.name || `${REF_KIND_LABELS[ref.kind] ?? ref.kind} ${ref.perType}`;

export function makeRefChip(doc: Document, ref: PanelRef): HTMLSpanElement {
  const chip = chipShell(
    doc,
    `gs-chip kind-${ref.kind}`,
    `@${ref.n}`,
    ref.name || T.refTitle(ref.n),
  );
  const thumb = span(doc, "gs-chip-thumb");
  if (ref.kind === "audio") {
    const wave = span(doc, "gs-ref-wave");
    wave.appendChild(icon(doc, ICONS.speaker));
    thumb.appendChild(wave);
  } else if (ref.kind === "video") {
    const v = doc.createElement("video");
    v.className = "gs-ref-thumb";
    v.muted = true;
    v.setAttribute("muted", "");
    v.setAttribute("preload", "metadata");
    v.setAttribute("playsinline", "");
    v.setAttribute("data-raw", ref.src ?? "");
    if (ref.src) v.setAttribute("src", ref.src);
    thumb.appendChild(v);
  } else {
    const img = doc.createElement("img");
    img.className = "gs-ref-thumb";
    img.setAttribute("alt", T.refAlt);
    img.setAttribute("draggable", "false");
    img.setAttribute("data-raw", ref.src ?? "");
    if (ref.src) img.setAttribute("src", ref.src);
    thumb.appendChild(img);
  }
  chip.appendChild(thumb);
  chip.appendChild(span(doc, "gs-chip-name", refChipName(ref)));
  chip.appendChild(removeButton(doc, T.removeRef));
  return chip;
}

function makeMissingRefChip(doc: Document, n: number, count: number): HTMLSpanElement {
  const chip = chipShell(doc, "gs-chip miss", `@${n}`, T.missingTitle(n, count));
  chip.textContent = `@${n}`;
  return chip;
}

export function makeSkillChip(doc: Document, name: string): HTMLSpanElement {
  const chip = chipShell(doc, "gs-chip gs-skill-chip", `/${name}`, T.skillTitle(name));
  const ico = span(doc, "gs-skill-ico");
  ico.appendChild(icon(doc, ICONS.bolt));
  chip.appendChild(ico);
  chip.appendChild(span(doc, "gs-chip-name", name));
  chip.appendChild(removeButton(doc, T.removeSkill));
  return chip;
}

function appendPlain(doc: Document, out: DocumentFragment, text: string) {
  const lines = text.split("\n");
  lines.forEach((line, i) => {
    if (i > 0) out.appendChild(doc.createElement("br"));
    if (line) out.appendChild(doc.createTextNode(line));
  });
}

/** The editor content of a prompt text: plain text, line breaks and chips. */
export function renderPromptNodes(
  doc: Document,
  text: string,
  refs: readonly PanelRef[],
  skillNames: readonly string[],
): DocumentFragment {
  const out = doc.createDocumentFragment();
  const source = String(text ?? "");
  const names = skillNames
    .map((s) => (typeof s === "string" ? s.trim() : ""))
    .filter(Boolean)
    .sort((a, b) => b.length - a.length);
  let pending = "";
  const flush = () => {
    if (pending) appendPlain(doc, out, pending);
    pending = "";
  };
  for (let i = 0; i < source.length;) {
    const ch = source[i];
    if (ch === "@") {
      const digits = /^\d{1,2}/.exec(source.slice(i + 1, i + 3))?.[0];
      if (digits) {
        flush();
        const n = Number(digits);
        const ref = refs.find((r) => r.n === n);
        out.appendChild(ref ? makeRefChip(doc, ref) : makeMissingRefChip(doc, n, refs.length));
        i += 1 + digits.length;
        continue;
      }
    } else if (isSlash(ch) && names.length) {
      let j = i + 1;
      while (source[j] === " " || source[j] === "\t") j++;
      const ahead = source.slice(j, j + 40).toLowerCase();
      const name = names.find((s) => ahead.startsWith(s.toLowerCase()));
      if (name) {
        flush();
        out.appendChild(makeSkillChip(doc, name));
        i = j + name.length;
        continue;
      }
    }
    pending += ch;
    i++;
  }
  flush();
  return out;
}

/** Replaces the element's content by the rendered prompt. */
export function fillPrompt(
  el: HTMLElement,
  text: string,
  refs: readonly PanelRef[],
  skillNames: readonly string[],
): void {
  el.replaceChildren(renderPromptNodes(el.ownerDocument, text, refs, skillNames));
}

export function serializePrompt(el: Node | null | undefined): string {
  if (!el) return "";
  let out = "";
  for (const child of Array.from(el.childNodes)) {
    if (child.nodeType === 3) {
      out += child.nodeValue ?? "";
      continue;
    }
    if (child.nodeType !== 1) continue;
    const e = child as HTMLElement;
    const tag = e.tagName.toUpperCase();
    // A marked trailing break only makes the last empty line visible; it holds no text.
    if (tag === "BR") out += e.hasAttribute("data-tail") ? "" : "\n";
    else if (e.classList.contains("gs-chip") && e.hasAttribute("data-token"))
      out += e.getAttribute("data-token") ?? "";
    else if (tag === "DIV" || tag === "P") {
      if (out && !out.endsWith("\n")) out += "\n";
      out += serializePrompt(e);
    } else out += serializePrompt(e);
  }
  return out;
}

/** Puts the caret after the chip, past one space (inserting it when there is none). */
export function placeCaretAfterChip(chip: Node): void {
  const doc = chip.ownerDocument ?? document;
  const sel = doc.getSelection();
  const next = chip.nextSibling;
  const range = doc.createRange();
  if (next && next.nodeType === 3 && (next.nodeValue ?? "").startsWith(" ")) {
    range.setStart(next, 1);
  } else {
    const space = doc.createTextNode(" ");
    chip.parentNode?.insertBefore(space, next);
    range.setStart(space, 1);
  }
  range.collapse(true);
  sel?.removeAllRanges();
  sel?.addRange(range);
}

/** Points the chip thumbnails at their resolved files; a thumbnail that fails shows as broken. */
export function resolveChipThumbs(el: HTMLElement, projectDir: string | null | undefined): void {
  const media = el.querySelectorAll<HTMLImageElement | HTMLVideoElement>(
    ".gs-chip-thumb img, .gs-chip-thumb video",
  );
  for (const m of Array.from(media)) {
    const raw = m.getAttribute("data-raw") ?? "";
    if (!raw) continue;
    if (m.dataset.errBound !== "1") {
      m.dataset.errBound = "1";
      m.addEventListener("error", () => m.classList.add("is-broken"));
    }
    resolveAssetUrl(projectDir, raw).then(
      (url) => {
        if (!url) return;
        if (m.getAttribute("src") !== url) m.setAttribute("src", url);
        m.classList.remove("is-broken");
      },
      () => undefined,
    );
  }
}
