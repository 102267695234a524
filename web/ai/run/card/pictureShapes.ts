// The shapes of the pictures the cards show, learned off the page: a card showing one picture is
// as tall as the picture's shape makes it, and with its shape known a canvas can be opened
// without mounting every such card to measure it. A shape is asked for the first time a card's
// box is; the picture is read in the background (its bytes are not decoded until something draws
// them), and those who listen are told once a few shapes have come in.
import { useAppStore } from "../../../canvas/model/appStore";
import { resolveAssetUrl } from "../../../canvas/storage/assets";
import { isRemoteFileMode } from "../../../canvas/storage/modeFlags";
import { activeProjectDir } from "../../../canvas/model/canvasChange";

export type PictureShape = { width: number; height: number };

const shapes = new Map<string, PictureShape | "failed" | "loading">();
const listeners = new Set<() => void>();
let told: ReturnType<typeof setTimeout> | null = null;
// Shapes that land close together are told once: each telling maps every node of the canvas.
const TELL_AFTER_MS = 30;

/**
 * The picture's natural shape when known, "failed" when it cannot be read, else null: then it is
 * being read. On a phone the pictures come over the link and are read only when a card shows
 * them, so there the answer stays null.
 */
export function pictureShape(value: string): PictureShape | "failed" | null {
  // A stored output is a path inside its project's folder: the same path in another project is
  // another picture.
  const s = useAppStore.getState();
  const dir = activeProjectDir(s);
  const key = `${dir ?? ""}\n${value}`;
  const known = shapes.get(key);
  if (known === "loading") return null;
  if (known) return known;
  if (isRemoteFileMode() || typeof Image === "undefined") return null;
  shapes.set(key, "loading");
  void readShape(key, dir, value);
  return null;
}

/** Calls `listener` whenever shapes have come in since the last call; answers the unsubscribe. */
export function onPictureShapes(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

async function readShape(key: string, dir: string | undefined, value: string): Promise<void> {
  let shape: PictureShape | "failed";
  try {
    const url = await resolveAssetUrl(dir, value);
    shape = await naturalShape(url);
  } catch {
    shape = "failed";
  }
  shapes.set(key, shape);
  if (told === null)
    told = setTimeout(() => {
      told = null;
      for (const l of [...listeners]) l();
    }, TELL_AFTER_MS);
}

function naturalShape(url: string): Promise<PictureShape | "failed"> {
  return new Promise((ok) => {
    const img = new Image();
    img.onload = () =>
      ok(
        img.naturalWidth > 0 && img.naturalHeight > 0
          ? { width: img.naturalWidth, height: img.naturalHeight }
          : "failed",
      );
    img.onerror = () => ok("failed");
    img.src = url;
  });
}

/** Forgets every shape (tests). */
export function resetPictureShapes(): void {
  shapes.clear();
  if (told !== null) clearTimeout(told);
  told = null;
}
