import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { Image as ImageIcon, MoreHorizontal, Music, Type, Video, X } from "lucide-react";
import { StaticIcon } from "./StaticIcon";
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
});
