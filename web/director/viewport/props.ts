// Props drawn from simple shapes: the primitive meshes and the built-in life models, which
// stand in for the library's props without any file.
import {
  BoxGeometry,
  ConeGeometry,
  CylinderGeometry,
  Group,
  Mesh,
  MeshStandardMaterial,
  SphereGeometry,
  TorusGeometry,
  type BufferGeometry,
} from "three";

const PRIMITIVE_COLOR = "#d7e7ff";

/** A primitive prop standing on its origin, named "geometry-<type>". */
export function buildPrimitive(type: unknown, colour?: string): Mesh {
  const known = ["box", "sphere", "cylinder", "torus", "cone", "pyramid"];
  const kind = typeof type === "string" && known.includes(type) ? type : "box";
  let geometry: BufferGeometry;
  let y: number;
  switch (kind) {
    case "sphere":
      geometry = new SphereGeometry(0.55, 32, 16);
      y = 0.55;
      break;
    case "cylinder":
      geometry = new CylinderGeometry(0.45, 0.45, 1.2, 32);
      y = 0.6;
      break;
    case "torus":
      geometry = new TorusGeometry(0.45, 0.14, 16, 48);
      y = 0.14;
      break;
    case "cone":
      geometry = new ConeGeometry(0.5, 1.1, 32);
      y = 0.55;
      break;
    case "pyramid":
      geometry = new ConeGeometry(0.55, 1.1, 4);
      y = 0.55;
      break;
    default:
      geometry = new BoxGeometry(1, 1, 1);
      y = 0.5;
  }
  const mesh = new Mesh(
    geometry,
    new MeshStandardMaterial({
      color: colour || PRIMITIVE_COLOR,
      metalness: 0.02,
      roughness: 0.68,
    }),
  );
  mesh.name = `geometry-${typeof type === "string" && known.includes(type) ? type : "box"}`;
  if (kind === "torus") mesh.rotation.x = Math.PI / 2;
  mesh.position.y = y;
  mesh.castShadow = true;
  mesh.receiveShadow = true;
  return mesh;
}

export const LIFE_MODELS: readonly { fileName: string; label: string }[] = [
  { fileName: "sedan_low.fbx", label: "家用轿车" },
  { fileName: "suv_city_low.fbx", label: "城市SUV" },
  { fileName: "city_bus_low.fbx", label: "城市公交车" },
  { fileName: "bicycle_city_low.fbx", label: "自行车" },
  { fileName: "electric_scooter_low.fbx", label: "电动踏板车" },
  { fileName: "sofa_modern_low.fbx", label: "沙发" },
  { fileName: "dining_table_low.fbx", label: "餐桌" },
  { fileName: "refrigerator_modern_low.fbx", label: "冰箱" },
  { fileName: "washing_machine_modern_low.fbx", label: "洗衣机" },
  { fileName: "street_lamp_low.fbx", label: "路灯" },
  { fileName: "street_tree_low.fbx", label: "绿化树" },
  { fileName: "trash_sorting_low.fbx", label: "分类垃圾桶" },
  { fileName: "ATM_low.fbx", label: "自动取款机" },
  { fileName: "backpack_low.fbx", label: "背包" },
  { fileName: "thermus_low.fbx", label: "保温瓶" },
  { fileName: "wrench_low.fbx", label: "扳手" },
  { fileName: "drill_press_low.fbx", label: "台钻" },
  { fileName: "deer_skull_low.fbx", label: "鹿头骨" },
];
export const LIFE_MODEL_PREFIX = "builtin://life/";

type V = [number, number, number];
class Shapes {
  readonly group = new Group();
  private add(geometry: BufferGeometry, colour: string, at: V, metal: number, rough: number) {
    const m = new Mesh(
      geometry,
      new MeshStandardMaterial({ color: colour, metalness: metal, roughness: rough }),
    );
    m.position.set(...at);
    m.castShadow = true;
    m.receiveShadow = true;
    this.group.add(m);
    return m;
  }
  box(colour: string, at: V, size: V, tiltZ = 0) {
    const m = this.add(new BoxGeometry(1, 1, 1), colour, at, 0.04, 0.62);
    m.scale.set(...size);
    m.rotation.z = tiltZ;
    return m;
  }
  cylinder(colour: string, at: V, width: number, height: number, tiltZ = 0) {
    const m = this.add(new CylinderGeometry(0.5, 0.5, 1, 20), colour, at, 0.08, 0.58);
    m.scale.set(width, height, width);
    m.rotation.z = tiltZ;
    return m;
  }
  sphere(colour: string, at: V, r: number, rough = 0.62) {
    return this.add(new SphereGeometry(r, 20, 14), colour, at, 0.04, rough);
  }
  torus(colour: string, at: V, r: number, tube: number, metal = 0.04, rough = 0.6) {
    return this.add(new TorusGeometry(r, tube, 12, 32), colour, at, metal, rough);
  }
  wheel(x: number, z: number, r: number) {
    const m = this.add(new CylinderGeometry(r, r, 0.14, 20), "#161b22", [x, r, z], 0.08, 0.58);
    m.rotation.x = Math.PI / 2;
    return m;
  }
}

function vehicle(s: Shapes, colour: string, kind: "sedan" | "suv" | "bus") {
  const i = kind === "sedan" ? 0 : kind === "suv" ? 1 : 2;
  const r = [0.5, 0.58, 0.72][i];
  const h = [0.48, 0.68, 1.2][i];
  const L = [1.75, 1.75, 2][i];
  const w = [0.62, 0.62, 0.72][i];
  const wr = [0.22, 0.22, 0.25][i];
  s.box(colour, [0, r, 0], [L, h, 0.82]);
  if (kind !== "bus")
    s.box(
      colour,
      [0.08, kind === "suv" ? 1.05 : 0.88, 0],
      [1.02, kind === "suv" ? 0.52 : 0.38, 0.72],
    );
  if (kind === "bus") s.box("#89b5c8", [0, 1.07, 0.415], [1.55, 0.45, 0.035]);
  else s.box("#89b5c8", [0.1, kind === "suv" ? 1.08 : 0.91, 0.415], [0.72, 0.25, 0.035]);
  s.box("#dbe7ed", [-L / 2 - 0.01, r + 0.04, 0], [0.02, 0.1, 0.6]);
  s.box("#efcc55", [L / 2 + 0.01, r + 0.04, 0], [0.02, 0.1, 0.6]);
  for (const x of [w, -w]) for (const z of [0.46, -0.46]) s.wheel(x, z, wr);
}

const LIFE_SHAPES: readonly [string, (s: Shapes) => void][] = [
  ["sedan", (s) => vehicle(s, "#4b7cac", "sedan")],
  ["suv", (s) => vehicle(s, "#6b7650", "suv")],
  ["city_bus", (s) => vehicle(s, "#d5a13a", "bus")],
  [
    "bicycle",
    (s) => {
      for (const x of [0.66, -0.66]) s.torus("#17212a", [x, 0.47, 0], 0.36, 0.045);
      s.box("#e85f4d", [0.2, 0.64, 0], [0.92, 0.07, 0.07], 0.58);
      s.box("#e85f4d", [-0.2, 0.64, 0], [0.82, 0.07, 0.07], -0.58);
      s.cylinder("#2d3741", [0.28, 1.03, 0], 0.07, 0.72, -0.22);
      s.box("#2d3741", [0.42, 1.34, 0], [0.07, 0.07, 0.42]);
      s.box("#20262c", [-0.12, 1.04, 0], [0.3, 0.06, 0.16]);
    },
  ],
  [
    "scooter",
    (s) => {
      s.box("#3d566e", [0, 0.16, 0], [1.2, 0.12, 0.3]);
      s.box("#3d566e", [0.45, 0.75, 0], [0.08, 1.25, 0.08], -0.08);
      s.box("#202831", [0.44, 1.36, 0], [0.06, 0.06, 0.48]);
      s.wheel(-0.46, 0, 0.16);
      s.wheel(0.48, 0, 0.16);
    },
  ],
  [
    "sofa",
    (s) => {
      s.box("#b26d4f", [0, 0.46, 0], [1.8, 0.42, 0.82]);
      const back = s.box("#9b5c43", [0, 0.9, -0.28], [1.72, 0.7, 0.2]);
      back.rotation.x = -0.12;
      for (const x of [0.88, -0.88]) s.box("#8b513b", [x, 0.6, 0], [0.18, 0.5, 0.82]);
      for (const x of [0.7, -0.7]) s.box("#3b302b", [x, 0.06, 0], [0.1, 0.12, 0.6]);
    },
  ],
  [
    "dining_table",
    (s) => {
      s.box("#8b5a36", [0, 0.88, 0], [1.75, 0.14, 1.05]);
      for (const x of [0.7, -0.7])
        for (const z of [0.38, -0.38]) s.box("#654128", [x, 0.43, z], [0.12, 0.86, 0.12]);
    },
  ],
  [
    "refrigerator",
    (s) => {
      s.box("#e6e9ec", [0, 0.92, 0], [1.05, 1.84, 0.9]);
      s.box("#b9c8ce", [0, 1.2, 0.455], [1.0, 0.02, 0.01]);
      for (const y of [1.5, 0.8]) s.box("#69767c", [0.4, y, 0.47], [0.04, 0.3, 0.04]);
    },
  ],
  [
    "washing_machine",
    (s) => {
      s.box("#e6e9ec", [0, 0.92, 0], [1.05, 1.84, 0.9]);
      const ring = s.torus("#273744", [0, 0.8, 0.46], 0.3, 0.05);
      ring.rotation.x = 0;
      const glass = s.cylinder("#81a8bc", [0, 0.8, 0.46], 0.56, 0.02);
      glass.rotation.x = Math.PI / 2;
      s.box("#303942", [0, 1.7, 0.455], [0.9, 0.2, 0.02]);
    },
  ],
  [
    "street_lamp",
    (s) => {
      s.cylinder("#303940", [0, 0.12, 0], 0.5, 0.24);
      s.cylinder("#3c474e", [0, 1.0, 0], 0.14, 2);
      s.box("#3c474e", [0.35, 2.05, 0], [0.7, 0.08, 0.08]);
      s.sphere("#f4d77a", [0.65, 1.93, 0], 0.14);
    },
  ],
  [
    "street_tree",
    (s) => {
      s.cylinder("#735139", [0, 0.68, 0], 0.28, 1.36);
      s.sphere("#4d8a55", [0, 1.6, 0], 0.72, 0.9);
      s.sphere("#5c9c5d", [0.5, 1.4, 0.2], 0.45, 0.9);
      s.sphere("#397849", [-0.45, 1.45, -0.2], 0.5, 0.9);
    },
  ],
  [
    "trash_sorting",
    (s) => {
      ["#4386b2", "#4b9664", "#d09144"].forEach((c, i) =>
        s.box(c, [(i - 1) * 0.5, 0.51, 0], [0.42, 1.02, 0.48]),
      );
    },
  ],
  [
    "atm",
    (s) => {
      s.box("#315e78", [0, 0.9, 0], [1.1, 1.8, 0.72]);
      const frame = s.box("#172b38", [0, 1.3, 0.37], [0.8, 0.5, 0.03]);
      frame.rotation.x = -0.16;
      const screen = s.box("#87b9c9", [0, 1.3, 0.39], [0.66, 0.38, 0.02]);
      screen.rotation.x = -0.16;
    },
  ],
  [
    "backpack",
    (s) => {
      s.box("#516b55", [0, 0.65, 0], [0.9, 1.3, 0.55]);
      s.box("#334837", [0, 0.45, 0.3], [0.6, 0.5, 0.08]);
    },
  ],
  [
    "thermus",
    (s) => {
      s.cylinder("#bfc8cc", [0, 0.75, 0], 0.5, 1.5);
      s.cylinder("#37434a", [0, 1.58, 0], 0.44, 0.16);
    },
  ],
  [
    "wrench",
    (s) => {
      const bar = s.box("#8d999f", [0, 0.12, 0], [1.6, 0.16, 0.24]);
      bar.rotation.y = 0.35;
      const ring = s.torus(
        "#8d999f",
        [0.8 * Math.cos(0.35), 0.12, -0.8 * Math.sin(0.35)],
        0.25,
        0.08,
        0.6,
        0.35,
      );
      ring.rotation.x = Math.PI / 2;
    },
  ],
  [
    "drill_press",
    (s) => {
      s.box("#3f5961", [0, 0.12, 0], [1.1, 0.24, 0.8]);
      s.cylinder("#606c70", [0, 1.0, -0.2], 0.16, 1.6);
      s.box("#315b60", [0, 1.5, 0], [0.78, 0.42, 0.52]);
    },
  ],
  [
    "deer_skull",
    (s) => {
      const skull = s.box("#d5c9aa", [0, 0.7, 0], [0.42, 0.7, 0.25]);
      skull.rotation.x = 0.15;
      for (const x of [0.42, -0.42])
        s.box("#d5c9aa", [x, 1.25, 0], [0.55, 0.06, 0.06], Math.sign(x) * 0.5);
    },
  ],
];

/** A life model by its file name; a name with no known keyword gets a grey box. */
export function buildLifeModel(fileName: string): Group {
  const name = fileName.toLowerCase();
  const shapes = new Shapes();
  const found = LIFE_SHAPES.find(([keyword]) => name.includes(keyword));
  if (found) found[1](shapes);
  else shapes.box("#73808a", [0, 0.5, 0], [1, 1, 1]);
  shapes.group.name = `life-model-${found?.[0] ?? "box"}`;
  return shapes.group;
}
