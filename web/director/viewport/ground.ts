// The ground presets and their textures. Each texture is drawn from a sequence seeded by the
// preset id, so the ground looks the same on every run and every machine.
import { CanvasTexture, Color, RepeatWrapping, SRGBColorSpace } from "three";
import {
  GROUND_COLOR_SENTINEL,
  GROUND_MATERIAL_PRESETS,
  type SceneSettings,
} from "../model/records";

export interface GroundMaterial {
  id: string;
  label: string;
  baseColor: string;
  roughness: number;
  metalness: number;
  tile: number;
}

/** How each preset looks; the presets' names and their order are the scene settings' own. */
const GROUND_LOOKS: Record<
  SceneSettings["groundMaterialPreset"],
  Omit<GroundMaterial, "id" | "label">
> = {
  studio: { baseColor: "#5b6068", roughness: 0.72, metalness: 0.04, tile: 8 },
  concrete: { baseColor: "#777773", roughness: 0.92, metalness: 0, tile: 4 },
  asphalt: { baseColor: "#303235", roughness: 0.96, metalness: 0, tile: 3 },
  wood: { baseColor: "#8a5d3b", roughness: 0.68, metalness: 0, tile: 5 },
  grass: { baseColor: "#45683b", roughness: 1, metalness: 0, tile: 3 },
};

const GROUND_MATERIALS: readonly GroundMaterial[] = GROUND_MATERIAL_PRESETS.map((p) => ({
  ...p,
  ...GROUND_LOOKS[p.id],
}));
export const groundMaterial = (id: unknown): GroundMaterial =>
  GROUND_MATERIALS.find((m) => m.id === id) ?? GROUND_MATERIALS[0];

/** FNV-1a over UTF-16 code units; `Math.imul` keeps the product exact in 32 bits. */
export function groundSeed(id: string): number {
  let h = 2166136261;
  for (let i = 0; i < id.length; i += 1) {
    h ^= id.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

/** mulberry32: values in [0, 1). */
export function seededRandom(seed: number): () => number {
  let state = seed | 0;
  return () => {
    state = (state + 1831565813) | 0;
    let n = Math.imul(state ^ (state >>> 15), 1 | state);
    n ^= n + Math.imul(n ^ (n >>> 7), 61 | n);
    return ((n ^ (n >>> 14)) >>> 0) / 4294967296;
  };
}

/** How many times the texture repeats across a ground of `size` units. */
export function groundRepeat(presetId: unknown, size = 200, scale = 1): number {
  const g = Math.max(1, Number.isFinite(size) ? size : 200);
  const s = Number.isFinite(scale) ? Math.min(8, Math.max(0.25, scale)) : 1;
  return g / Math.max(0.1, groundMaterial(presetId).tile * s);
}

/**
 * The ground's material colour. The texture already carries the preset's colour, so the
 * scene's "no tint" value draws it untinted (white) instead of squaring it.
 */
export function groundTint(groundColor: string, brightness: number): Color {
  const colour = new Color(
    groundColor.toLowerCase() === GROUND_COLOR_SENTINEL ? "#ffffff" : groundColor,
  );
  return colour.multiplyScalar(Math.max(0, Number.isFinite(brightness) ? brightness : 1));
}

type Ctx = Pick<
  CanvasRenderingContext2D,
  | "fillStyle"
  | "strokeStyle"
  | "lineWidth"
  | "fillRect"
  | "beginPath"
  | "moveTo"
  | "lineTo"
  | "stroke"
  | "arc"
  | "fill"
>;

const SIZE = 256;

function lines(ctx: Ctx, every: number, colour: string, width: number, at?: number[]) {
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  for (const p of at ?? Array.from({ length: SIZE / every + 1 }, (_, i) => i * every)) {
    ctx.beginPath();
    ctx.moveTo(p, 0);
    ctx.lineTo(p, SIZE);
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(0, p);
    ctx.lineTo(SIZE, p);
    ctx.stroke();
  }
}

function dot(ctx: Ctx, x: number, y: number, r: number, colour: string) {
  ctx.fillStyle = colour;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  ctx.fill();
}

/** Draws a preset's pattern; the order of the draws is the order of the sequence. */
function drawGroundPattern(ctx: Ctx, presetId: unknown): void {
  const preset = groundMaterial(presetId);
  const random = seededRandom(groundSeed(preset.id));
  ctx.fillStyle = preset.baseColor;
  ctx.fillRect(0, 0, SIZE, SIZE);
  switch (preset.id) {
    case "studio":
      lines(ctx, 32, "rgba(235, 240, 246, 0.10)", 1);
      for (let i = 0; i < 90; i += 1) {
        const r = 0.4 + random() * 0.8;
        const x = random() * SIZE;
        dot(ctx, x, random() * SIZE, r, "rgba(255, 255, 255, 0.035)");
      }
      break;
    case "concrete":
      for (let i = 0; i < 260; i += 1) {
        const g = random() > 0.5 ? 255 : 20;
        const a = 0.025 + random() * 0.07;
        const side = 0.6 + random() * 2.4;
        const x = random() * SIZE;
        const y = random() * SIZE;
        ctx.fillStyle = `rgba(${g}, ${g}, ${g}, ${a})`;
        ctx.fillRect(x, y, side, side);
      }
      lines(ctx, 128, "rgba(35, 35, 33, 0.13)", 1, [0, 128, 256]);
      break;
    case "asphalt":
      for (let i = 0; i < 420; i += 1) {
        const g = 105 + Math.floor(random() * 95);
        const r = 0.25 + random() * 1.15;
        const a = 0.08 + random() * 0.16;
        const x = random() * SIZE;
        dot(ctx, x, random() * SIZE, r, `rgba(${g}, ${g}, ${g - 5}, ${a})`);
      }
      break;
    case "wood":
      ctx.strokeStyle = "rgba(45, 23, 12, 0.38)";
      ctx.lineWidth = 1.5;
      for (let row = 0; row * 32 <= SIZE; row += 1) {
        const y = row * 32;
        ctx.beginPath();
        ctx.moveTo(0, y);
        ctx.lineTo(SIZE, y);
        ctx.stroke();
        const joint = row % 2 === 0 ? 128 : 64;
        ctx.beginPath();
        ctx.moveTo(joint, y);
        ctx.lineTo(joint, Math.min(SIZE, y + 32));
        ctx.stroke();
      }
      ctx.strokeStyle = "rgba(255, 220, 170, 0.12)";
      ctx.lineWidth = 0.8;
      for (let i = 0; i < 95; i += 1) {
        const x = random() * SIZE;
        const y = random() * SIZE;
        const length = 8 + random() * 30;
        ctx.beginPath();
        ctx.moveTo(x, y);
        ctx.lineTo(Math.min(SIZE, x + length), y + (random() - 0.5) * 2);
        ctx.stroke();
      }
      break;
    case "grass":
      for (let i = 0; i < 520; i += 1) {
        const x = random() * SIZE;
        const y = random() * SIZE;
        const height = 1.5 + random() * 4;
        ctx.strokeStyle = random() > 0.52 ? "rgba(165, 188, 103, 0.28)" : "rgba(20, 55, 20, 0.34)";
        ctx.lineWidth = 0.6 + random() * 0.8;
        ctx.beginPath();
        ctx.moveTo(x, y);
        ctx.lineTo(x + (random() - 0.5) * 2, y - height);
        ctx.stroke();
      }
      break;
  }
}

/** The canvas texture of a preset, or null where no 2D canvas can be had. */
export function groundTexture(presetId: unknown, size = 200, scale = 1): CanvasTexture | null {
  if (typeof document === "undefined") return null;
  const canvas = document.createElement("canvas");
  canvas.width = SIZE;
  canvas.height = SIZE;
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = canvas.getContext("2d");
  } catch {
    ctx = null;
  }
  if (!ctx) return null;
  drawGroundPattern(ctx, presetId);
  const texture = new CanvasTexture(canvas);
  texture.name = `ground-material-${groundMaterial(presetId).id}`;
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.colorSpace = SRGBColorSpace;
  const repeat = groundRepeat(presetId, size, scale);
  texture.repeat.set(repeat, repeat);
  return texture;
}
