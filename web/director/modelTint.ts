// An object's colour laid over a loaded model. The model's materials are shared by every clone
// of the parse, so each shown model first gets its own copies; the colour before any tint is
// remembered so that going back to white gives the model's own colours exactly.
import type { Color, Material, Object3D } from "three";

type Tinted = Material & { color?: Color };

const TINT_ISOLATED = "directorTintMaterialIsolated";
const TINT_ORIGINAL = "directorTintOriginalColor";

const originals = new WeakMap<Material, Color>();
const hsl = () => ({ h: 0, s: 0, l: 0 });

const materialsOf = (node: Object3D): Material[] | null => {
  const m = (node as Object3D & { material?: Material | Material[] }).material;
  if (!m) return null;
  return Array.isArray(m) ? m : [m];
};

function isolate(node: Object3D & { material?: Material | Material[] }): void {
  if (node.userData[TINT_ISOLATED]) return;
  const copy = (m: Material) => {
    const c = m.clone() as Tinted;
    if (c.color) {
      c.userData[TINT_ORIGINAL] = c.color.getHexString();
      originals.set(c, c.color.clone());
    }
    return c;
  };
  node.material = Array.isArray(node.material) ? node.material.map(copy) : copy(node.material!);
  node.userData[TINT_ISOLATED] = true;
}

/** The base colour blended with a tint; a white tint (any case) keeps the base. */
function blend(target: Color, base: Color, tint: Color): void {
  const t = hsl();
  const b = hsl();
  tint.getHSL(t);
  base.getHSL(b);
  const l = Math.min(0.95, Math.max(0.03, t.l * (0.55 + b.l * 0.9)));
  target.setHSL(t.h, Math.max(0.08, t.s), l);
}

export function tintModel(root: Object3D, colour: string | null | undefined): void {
  const white = !colour || colour.trim().toLowerCase() === "#ffffff";
  // Made from a material's own colour, so that three.js itself loads only with a model.
  let tint: Color | null = null;
  root.traverse((node) => {
    if (!materialsOf(node)) return;
    isolate(node);
    for (const m of materialsOf(node)! as Tinted[]) {
      if (!m.color) continue;
      const base = originals.get(m) ?? m.color.clone();
      if (white) m.color.copy(base);
      else {
        tint ??= base.clone().set(colour!);
        blend(m.color, base, tint);
      }
    }
  });
}

/** Gives back the copies made for a shown model that goes away. */
export function releaseTint(root: Object3D): void {
  root.traverse((node) => {
    if (!node.userData[TINT_ISOLATED]) return;
    for (const m of materialsOf(node) ?? []) m.dispose();
  });
}
