// An icon drawn on every card. Lucide works an icon's attributes out again at each render
// (defaults merged, class names joined, the accessible props looked for), and a canvas that
// opens mounts a hundred cards of three icons each at once: in the program's web view that
// was a fifth of the cards' first render. The svg an icon and a size give never changes, so it
// is worked out once and the same element is handed to React for every card.
//
// The page sets no icon defaults through lucide's provider; an icon drawn here would not follow
// one.
import { createElement, isValidElement, type ReactElement } from "react";
import type { LucideIcon } from "lucide-react";

const built = new Map<LucideIcon, Map<number, ReactElement>>();

type Rendering = { render?: (props: object, ref: null) => unknown };

/** What lucide's component renders for `size`: its forward-ref layers unwrapped down to the svg. */
function build(icon: LucideIcon, size: number): ReactElement {
  let out: unknown = createElement(icon, { size });
  for (let depth = 0; depth < 4 && isValidElement(out) && typeof out.type !== "string"; depth++) {
    const render = (out.type as Rendering).render;
    if (typeof render !== "function") break;
    // Within a render: lucide reads its (empty) context here.
    out = render(out.props as object, null);
  }
  return isValidElement(out) && out.type === "svg" ? out : createElement(icon, { size });
}

export function StaticIcon({ icon, size }: { icon: LucideIcon; size: number }) {
  let bySize = built.get(icon);
  if (!bySize) built.set(icon, (bySize = new Map()));
  let el = bySize.get(size);
  if (!el) bySize.set(size, (el = build(icon, size)));
  return el;
}
