// The agreements' small Markdown subset, parsed into plain data. Rendering (agreementRender.tsx)
// turns every text into a React text node, so anything the subset does not know, raw markup
// and scripts included, reaches the screen as the characters it was written with.

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "bold"; text: string }
  | { kind: "link"; label: string; href: string };

export type Block =
  | { kind: "heading"; level: 1 | 2 | 3; inline: Inline[] }
  | { kind: "paragraph"; inline: Inline[] }
  | { kind: "list"; ordered: boolean; items: Inline[][] };

const BOLD = /^\*\*([^*]+)\*\*/;
const LINK = /^\[([^\]]*)\]\(([^)\s]+)\)/;
const HEADING = /^(#{1,4})\s+(.+)$/;
const BULLET = /^[-*]\s+(.+)$/;
const NUMBERED = /^\d+[.、)]\s+(.+)$/;

export function parseAgreementInline(text: string): Inline[] {
  const out: Inline[] = [];
  let plain = "";
  const flush = () => {
    if (plain) out.push({ kind: "text", text: plain });
    plain = "";
  };
  let i = 0;
  while (i < text.length) {
    const rest = text.slice(i);
    const bold = rest.startsWith("**") ? BOLD.exec(rest) : null;
    if (bold) {
      flush();
      out.push({ kind: "bold", text: bold[1] });
      i += bold[0].length;
      continue;
    }
    const link = rest.startsWith("[") ? LINK.exec(rest) : null;
    if (link && /^https?:\/\//.test(link[2])) {
      flush();
      out.push({ kind: "link", label: link[1], href: link[2] });
      i += link[0].length;
      continue;
    }
    plain += text[i];
    i += 1;
  }
  flush();
  return out;
}

export function parseAgreementText(text: string): Block[] {
  const blocks: Block[] = [];
  let list: Extract<Block, { kind: "list" }> | null = null;
  for (const raw of String(text ?? "").split("\n")) {
    const line = raw.trim();
    if (!line) {
      list = null;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      list = null;
      const level = Math.min(heading[1].length, 3) as 1 | 2 | 3;
      blocks.push({ kind: "heading", level, inline: parseAgreementInline(heading[2]) });
      continue;
    }
    const bullet = BULLET.exec(line);
    const numbered = bullet ? null : NUMBERED.exec(line);
    const item = bullet ?? numbered;
    if (item) {
      const ordered = numbered !== null;
      if (!list || list.ordered !== ordered) {
        list = { kind: "list", ordered, items: [] };
        blocks.push(list);
      }
      list.items.push(parseAgreementInline(item[1]));
      continue;
    }
    list = null;
    blocks.push({ kind: "paragraph", inline: parseAgreementInline(line) });
  }
  return blocks;
}
