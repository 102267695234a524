// An icon drawn on every card. Lucide works an icon's attributes out again at each render
// (defaults merged, class names joined, the accessible props looked for), and a canvas that
// opens mounts a hundred cards of three icons each at once: in the program's web view that
// was a fifth of the cards' first render. The svg an icon and a size give never changes, so it
// is worked out once and the same element is handed to React for every card.
//
// The page sets no icon defaults through lucide's provider; an icon drawn here would not follow
// one.
//
// `onePath` draws the icon's shapes as the subpaths of a single path. A see-through icon (a
// card's faded glyph) can then take its alpha on the stroke: one path strokes as one shape, so
// the look is that of the whole icon faded, where an opacity on the icon made the web view's
// software painter paint it into a layer of its own on every frame.
import { cloneElement, createElement, isValidElement, type ReactElement } from "react";
import type { LucideIcon } from "lucide-react";

const built = new Map<LucideIcon, Map<string, ReactElement>>();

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

type Attrs = Record<string, unknown>;
const num = (a: Attrs, k: string) => Number(a[k] ?? 0);
const points = (a: Attrs) => String(a.points ?? "").trim();

/** A shape of an icon as path data drawing the same outline; null for a shape it does not know. */
export function shapeAsPath(tag: string, a: Attrs): string | null {
  switch (tag) {
    case "path":
      // A relative move that opens a path is absolute; after another subpath it would not be.
      return typeof a.d === "string" ? `M0 0${a.d}` : null;
    case "circle":
    case "ellipse": {
      const [cx, cy] = [num(a, "cx"), num(a, "cy")];
      const [rx, ry] = tag === "circle" ? [num(a, "r"), num(a, "r")] : [num(a, "rx"), num(a, "ry")];
      return `M${cx - rx} ${cy}a${rx} ${ry} 0 1 0 ${2 * rx} 0a${rx} ${ry} 0 1 0 ${-2 * rx} 0z`;
    }
    case "rect": {
      const [x, y, w, h] = [num(a, "x"), num(a, "y"), num(a, "width"), num(a, "height")];
      // As SVG sizes the corners: a missing radius takes the other's, both at most half a side.
      const rx = Math.min(num(a, "rx") || num(a, "ry"), w / 2);
      const ry = Math.min(num(a, "ry") || num(a, "rx"), h / 2);
      if (!rx || !ry) return `M${x} ${y}h${w}v${h}h${-w}z`;
      const arc = (dx: number, dy: number) => `a${rx} ${ry} 0 0 1 ${dx} ${dy}`;
      return (
        `M${x + rx} ${y}h${w - 2 * rx}${arc(rx, ry)}v${h - 2 * ry}${arc(-rx, ry)}` +
        `h${2 * rx - w}${arc(-rx, -ry)}v${2 * ry - h}${arc(rx, -ry)}z`
      );
    }
    case "line":
      return `M${num(a, "x1")} ${num(a, "y1")}L${num(a, "x2")} ${num(a, "y2")}`;
    case "polyline":
      return points(a) ? `M${points(a)}` : null;
    case "polygon":
      return points(a) ? `M${points(a)}z` : null;
    default:
      return null;
  }
}

/** The svg with its shapes drawn as one path; the svg as it is where a shape is not known. */
function asOnePath(svg: ReactElement): ReactElement {
  const shapes = ([] as unknown[])
    .concat((svg.props as { children?: unknown }).children ?? [])
    .flat()
    .filter(isValidElement);
  const parts = shapes.map((el) =>
    typeof el.type === "string" ? shapeAsPath(el.type, el.props as Attrs) : null,
  );
  if (parts.length < 2 || parts.some((d) => d === null)) return svg;
  return cloneElement(svg, {}, createElement("path", { d: parts.join("") }));
}

export function StaticIcon({
  icon,
  size,
  onePath = false,
}: {
  icon: LucideIcon;
  size: number;
  onePath?: boolean;
}) {
  let bySize = built.get(icon);
  if (!bySize) built.set(icon, (bySize = new Map()));
  const key = `${size}${onePath ? "p" : ""}`;
  let el = bySize.get(key);
  if (!el) {
    el = build(icon, size);
    bySize.set(key, (el = onePath ? asOnePath(el) : el));
  }
  return el;
}
