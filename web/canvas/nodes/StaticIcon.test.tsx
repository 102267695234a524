import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { Image as ImageIcon, MoreHorizontal, Music, Type, Video, X } from "lucide-react";
import { StaticIcon, shapeAsPath } from "./StaticIcon";
import { TypeIcon } from "./Reader";

describe("StaticIcon", () => {
  const icons = { ImageIcon, MoreHorizontal, Music, Type, Video, X };

  it.each(
    Object.entries(icons).flatMap(([name, icon]) =>
      [13, 22].map((size) => [name, icon, size] as const),
    ),
  )("draws %s at %i px as lucide does", (_name, icon, size) => {
    const Lucide = icon;
    const own = renderToStaticMarkup(<StaticIcon icon={icon} size={size} />);
    expect(own).toBe(renderToStaticMarkup(<Lucide size={size} />));
    expect(own).toContain(`width="${size}"`);
    // What was worked out is the svg itself, not lucide's component drawn again each time.
    const kept = StaticIcon({ icon, size });
    expect(kept.type).toBe("svg");
    expect(StaticIcon({ icon, size })).toBe(kept);
    expect(renderToStaticMarkup(kept)).toBe(own);
  });

  it("keeps sizes and icons apart, as the cards' type icons use them", () => {
    const drawn = (type: string, size: number) =>
      renderToStaticMarkup(<TypeIcon type={type} size={size} />);
    expect(drawn("image", 13)).toBe(renderToStaticMarkup(<ImageIcon size={13} />));
    expect(drawn("image", 22)).toBe(renderToStaticMarkup(<ImageIcon size={22} />));
    expect(drawn("video", 13)).toBe(renderToStaticMarkup(<Video size={13} />));
    expect(drawn("text", 13)).toBe(renderToStaticMarkup(<Type size={13} />));
  });

  // Each shape as the path that draws its outline: corners as SVG rounds them, a relative move
  // kept relative to the origin wherever the path lands among the others.
  it.each([
    ["circle", { cx: "12", cy: "12", r: "3" }, "M9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0z"],
    ["ellipse", { cx: "10", cy: "8", rx: "4", ry: "2" }, "M6 8a4 2 0 1 0 8 0a4 2 0 1 0 -8 0z"],
    [
      "rect",
      { x: "2", y: "6", width: "14", height: "12", rx: "2" },
      "M4 6h10a2 2 0 0 1 2 2v8a2 2 0 0 1 -2 2h-10a2 2 0 0 1 -2 -2v-8a2 2 0 0 1 2 -2z",
    ],
    [
      "rect",
      { x: "3", y: "3", width: "18", height: "4", rx: "5", ry: "9" },
      "M8 3h8a5 2 0 0 1 5 2v0a5 2 0 0 1 -5 2h-8a5 2 0 0 1 -5 -2v0a5 2 0 0 1 5 -2z",
    ],
    ["rect", { x: "1", y: "2", width: "3", height: "4" }, "M1 2h3v4h-3z"],
    ["line", { x1: "1", y1: "2", x2: "3", y2: "4" }, "M1 2L3 4"],
    ["polyline", { points: "1 2 3 4 5 2" }, "M1 2 3 4 5 2"],
    ["polygon", { points: "1,2 3,4 5,2" }, "M1,2 3,4 5,2z"],
    ["path", { d: "m21 15-3 3" }, "M0 0m21 15-3 3"],
    ["path", {}, null],
    ["text", { x: "1" }, null],
  ] as const)("draws a %s %j as the path %j", (tag, attrs, d) => {
    expect(shapeAsPath(tag, attrs)).toBe(d);
  });

  it.each(Object.entries(icons))("draws %s as one path on lucide's own svg", (_name, icon) => {
    const lucide = renderToStaticMarkup(<StaticIcon icon={icon} size={22} />);
    const one = renderToStaticMarkup(<StaticIcon icon={icon} size={22} onePath />);
    const svgTag = (markup: string) => markup.slice(0, markup.indexOf(">") + 1);
    expect(svgTag(one)).toBe(svgTag(lucide));
    expect(one.match(/<[a-z]+ /g)).toEqual(["<svg ", "<path "]);
    // Every shape of lucide's is a subpath of it, in lucide's order.
    const subpaths = [...lucide.matchAll(/<(?!svg)(\w+) ([^>]*)>/g)].map(([, tag, attrs]) =>
      shapeAsPath(
        tag,
        Object.fromEntries([...attrs.matchAll(/([\w-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]])),
      ),
    );
    expect(subpaths.length).toBeGreaterThan(1);
    expect(one).toContain(`d="${subpaths.join("")}"`);
    // Kept apart from the icon as lucide draws it, and worked out once.
    expect(StaticIcon({ icon, size: 22, onePath: true })).toBe(
      StaticIcon({ icon, size: 22, onePath: true }),
    );
    expect(StaticIcon({ icon, size: 22 })).not.toBe(StaticIcon({ icon, size: 22, onePath: true }));
  });
});
