// A test page for the icons drawn as one path: each icon the cards use, drawn faded as lucide
// draws it (the whole svg at an opacity) and as one path with a see-through stroke, on a card's
// colour, rasterised by the browser at the sizes a canvas shows it; the page answers how far
// the two drawings differ.
import { renderToStaticMarkup } from "react-dom/server";
import {
  AlertTriangle,
  Image as ImageIcon,
  MoreHorizontal,
  Music,
  Type,
  Video,
  X,
  type LucideIcon,
} from "lucide-react";
import { StaticIcon } from "../../../canvas/nodes/StaticIcon";

declare global {
  interface Window {
    __compare: () => Promise<Compared[]>;
  }
}

type Compared = { name: string; scale: number; ink: [number, number]; far: number; inked: number };

const ICONS: Record<string, LucideIcon> = {
  ImageIcon,
  Video,
  Music,
  Type,
  MoreHorizontal,
  X,
  AlertTriangle,
};
const SIZE = 22;
const COLOR = "#f59e0b";

/** The icon's pixels drawn `scale` times its size on the card's background. */
async function pixels(markup: string, scale: number): Promise<Uint8ClampedArray> {
  const img = new Image();
  img.src = "data:image/svg+xml," + encodeURIComponent(markup);
  await img.decode();
  const side = Math.round(SIZE * scale);
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = side;
  const ctx = canvas.getContext("2d")!;
  ctx.fillStyle = "#2a2b30";
  ctx.fillRect(0, 0, side, side);
  ctx.drawImage(img, 0, 0, side, side);
  return ctx.getImageData(0, 0, side, side).data;
}

/** The svg of `icon` with `fade` set on its root, the colour in place of currentColor. */
function svg(icon: LucideIcon, onePath: boolean, fade: string): string {
  const markup = renderToStaticMarkup(<StaticIcon icon={icon} size={SIZE} onePath={onePath} />);
  return markup.replace("<svg ", `<svg ${fade} `).replaceAll("currentColor", COLOR);
}

window.__compare = async () => {
  const out: Compared[] = [];
  for (const [name, icon] of Object.entries(ICONS))
    for (const scale of [0.5, 1, 2, 4]) {
      const faded = await pixels(svg(icon, false, 'opacity="0.7"'), scale);
      const stroked = await pixels(svg(icon, true, 'stroke-opacity="0.7"'), scale);
      const ink = [0, 0] as [number, number];
      let far = 0;
      let inked = 0;
      for (let i = 0; i < faded.length; i += 4) {
        // How much of the icon's colour a pixel shows, by its red channel (the background's is
        // 42, the colour's 245).
        const a = (faded[i] - 42) / 203;
        const b = (stroked[i] - 42) / 203;
        ink[0] += a;
        ink[1] += b;
        if (a > 0.02 || b > 0.02) inked++;
        const diff = Math.max(
          Math.abs(faded[i] - stroked[i]),
          Math.abs(faded[i + 1] - stroked[i + 1]),
          Math.abs(faded[i + 2] - stroked[i + 2]),
        );
        if (diff > 32) far++;
      }
      out.push({ name, scale, ink, far, inked });
    }
  return out;
};
