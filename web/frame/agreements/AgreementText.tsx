import type { ReactNode } from "react";
import { openExternal } from "../shells/openExternal";
import { parseAgreementText, type Inline } from "./agreementText";

// Every text goes in as a React text node, never as markup.
function renderInline(parts: Inline[]): ReactNode[] {
  return parts.map((part, i) => {
    if (part.kind === "bold") return <strong key={i}>{part.text}</strong>;
    if (part.kind === "link") {
      return (
        <a
          key={i}
          href={part.href}
          className="agreement-link"
          onClick={(e) => {
            // The page itself never navigates; the address opens outside it.
            e.preventDefault();
            void openExternal(part.href);
          }}
        >
          {part.label}
        </a>
      );
    }
    return <span key={i}>{part.text}</span>;
  });
}

export function renderAgreementText(text: string): ReactNode {
  return (
    <div className="agreement-text">
      {parseAgreementText(text).map((block, i) => {
        if (block.kind === "heading") {
          const Tag = (["h1", "h2", "h3"] as const)[block.level - 1];
          return <Tag key={i}>{renderInline(block.inline)}</Tag>;
        }
        if (block.kind === "list") {
          const Tag = block.ordered ? "ol" : "ul";
          return (
            <Tag key={i}>
              {block.items.map((item, j) => (
                <li key={j}>{renderInline(item)}</li>
              ))}
            </Tag>
          );
        }
        return <p key={i}>{renderInline(block.inline)}</p>;
      })}
    </div>
  );
}
