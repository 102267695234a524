// Skill tokens in a prompt: "/" (or the full-width slash), optional blanks, then a card's name or
// keyword. The editor chips names only; the polish flow accepts keywords too.
import type { SkillCard } from "../../catalogue/plugins/matching";

interface SkillToken {
  token: string;
  pluginId: string;
}

const LOOKAHEAD = 40;
export const isSlash = (ch: string | undefined): boolean => ch === "/" || ch === "／";

export function skillTokenList(cards: readonly SkillCard[] | null | undefined): SkillToken[] {
  const out: SkillToken[] = [];
  for (const card of cards ?? []) {
    const words = [card.name, ...(Array.isArray(card.keywords) ? card.keywords : [])];
    for (const w of words) {
      const token = typeof w === "string" ? w.trim() : "";
      if (token) out.push({ token, pluginId: card.pluginId });
    }
  }
  // Array.prototype.sort is stable, so equal lengths keep their order.
  return out.sort((a, b) => b.token.length - a.token.length);
}

/** The token after the slash at `i` (blanks skipped), and where the match ends. */
export function matchSkillAt(
  text: string,
  i: number,
  tokens: readonly SkillToken[],
): { hit: SkillToken; end: number } | null {
  let j = i + 1;
  while (text[j] === " " || text[j] === "\t") j++;
  const ahead = text.slice(j, j + LOOKAHEAD).toLowerCase();
  const hit = tokens.find((t) => ahead.startsWith(t.token.toLowerCase()));
  return hit ? { hit, end: j + hit.token.length } : null;
}

export function extractSkillTokens(
  text: string,
  cards: readonly SkillCard[] | null | undefined,
): { text: string; skillIds: string[] } {
  const source = String(text ?? "");
  const tokens = skillTokenList(cards);
  const skillIds: string[] = [];
  let kept = "";
  for (let i = 0; i < source.length;) {
    const m = isSlash(source[i]) && tokens.length ? matchSkillAt(source, i, tokens) : null;
    if (m) {
      if (!skillIds.includes(m.hit.pluginId)) skillIds.push(m.hit.pluginId);
      i = m.end;
    } else {
      kept += source[i];
      i++;
    }
  }
  return { text: kept.replace(/[ \t]{2,}/g, " ").trim(), skillIds };
}

/** Whether any text node of the element holds a slash followed by a skill token. */
export function hasSkillToken(
  root: Node | null | undefined,
  cards: readonly SkillCard[] | null | undefined,
): boolean {
  const tokens = skillTokenList(cards);
  if (!root || tokens.length === 0) return false;
  const doc = root.ownerDocument ?? document;
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const value = n.nodeValue ?? "";
    for (let i = 0; i < value.length; i++) {
      if (isSlash(value[i]) && matchSkillAt(value, i, tokens)) return true;
    }
  }
  return false;
}
