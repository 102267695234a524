// The mannequin built from primitive shapes: the figure every character falls back to. Built
// with plain three.js so that its proportions can be measured without a renderer.
import {
  Box3,
  BufferGeometry,
  CapsuleGeometry,
  CylinderGeometry,
  Group,
  Matrix4,
  Mesh,
  MeshStandardMaterial,
  Object3D,
  SphereGeometry,
  TorusGeometry,
  Vector3,
  type Camera,
  type Material,
} from "three";
import { mergeGeometries } from "three/examples/jsm/utils/BufferGeometryUtils.js";
import {
  bodyTypeDefinition,
  normalizeBodyType,
  type BodyProportions,
  type PoseControls,
} from "../model/poses";
import { jointBend, jointRotation } from "../model/posing";
import type { Vec3 } from "../model/vec";

export const LABEL_LIFT = 0.18;
const DARK = "#070A0F";

interface Limb {
  pivot: Group;
  bend: Group;
}
export interface ProceduralFigure {
  root: Group;
  /** Writes the joint rotations and the body offset of a set of controls. */
  pose(controls: PoseControls | undefined): void;
  /** The height of the name tag for a set of controls: the top plus the label lift. */
  labelHeight(controls: PoseControls | undefined): number;
  dispose(): void;
}

const v = (a: readonly number[]): Vec3 => [a[0], a[1], a[2]];

/**
 * A part's shape and its modelled segments. `keepAround` keeps the segments around its axis as
 * modelled at every level (a seam keeps all of its own): the seams lie just under the surface of
 * the chest and the waist and show only in the few places where their facets stand out of the
 * body's, which any other count, on either, would move.
 */
type Shape = { keepAround?: boolean } & (
  | { kind: "sphere"; radius: number; width: number; height: number }
  | { kind: "capsule"; radius: number; length: number; cap: number; radial: number }
  | { kind: "torus"; ring: number; tube: number; tubeSegments: number; ringSegments: number }
  | { kind: "cylinder"; top: number; bottom: number; height: number; radial: number }
);
const sphere = (radius: number, width: number, height: number): Shape => ({
  kind: "sphere",
  radius,
  width,
  height,
});
const capsule = (
  radius: number,
  length: number,
  cap: number,
  radial: number,
  keepAround = false,
): Shape => ({ kind: "capsule", radius, length, cap, radial, keepAround });
const torus = (ring: number, tube: number, tubeSegments: number, ringSegments: number): Shape => ({
  kind: "torus",
  ring,
  tube,
  tubeSegments,
  ringSegments,
  keepAround: true,
});
const cylinder = (top: number, bottom: number, height: number, radial: number): Shape => ({
  kind: "cylinder",
  top,
  bottom,
  height,
  radial,
});

/**
 * How far, in the figure's own units, a level's facets may stand off the true surface. Level 0
 * is the figure as modelled (captures and close views); each further level lets the facets
 * stray further, and a part gets only the segments its size needs for that, never more than
 * the model has: a seam a hair thick or an eye keeps few, the chest many.
 */
const LEVEL_ERRORS = [0, ...Array.from({ length: 15 }, (_, i) => 0.0008 * 1.35 ** i)];
/** How far off the silhouette may be on screen, in pixels of the drawing buffer. */
const PIXEL_TOLERANCE = 0.5;

/** Segments over an arc of a circle of `radius` whose chords stay within `error` of it. */
function segments(model: number, least: number, radius: number, arc: number, error: number) {
  if (error <= 0) return model;
  if (error >= radius) return Math.min(model, least);
  const step = 2 * Math.acos(1 - error / radius);
  return Math.min(model, Math.max(least, Math.ceil(arc / step)));
}

/** A shape's geometry at a level, for a part drawn `scale` times its modelled size. */
function shapeGeometry(shape: Shape, scale: number, error: number): BufferGeometry {
  const seg = (model: number, least: number, radius: number, arc: number) =>
    segments(model, least, radius * scale, arc, error);
  const around = (model: number, least: number, radius: number) =>
    shape.keepAround ? model : seg(model, least, radius, 2 * Math.PI);
  switch (shape.kind) {
    case "sphere":
      return new SphereGeometry(
        shape.radius,
        seg(shape.width, 6, shape.radius, 2 * Math.PI),
        seg(shape.height, 4, shape.radius, Math.PI),
      );
    case "capsule":
      return new CapsuleGeometry(
        shape.radius,
        shape.length,
        seg(shape.cap, 2, shape.radius, Math.PI / 2),
        around(shape.radial, 6, shape.radius),
      );
    case "torus":
      return new TorusGeometry(
        shape.ring,
        shape.tube,
        shape.keepAround ? shape.tubeSegments : seg(shape.tubeSegments, 3, shape.tube, 2 * Math.PI),
        around(shape.ringSegments, 8, shape.ring),
      );
    case "cylinder":
      return new CylinderGeometry(
        shape.top,
        shape.bottom,
        shape.height,
        seg(shape.radial, 6, Math.max(shape.top, shape.bottom), 2 * Math.PI),
      );
  }
}

/** The figure's shapes, made at its body type's proportions in its two materials. */
function figureKit(P: BodyProportions, skin: Material, dark: Material) {
  const mesh = (
    name: string,
    shape: Shape,
    material: Material = skin,
    at: Vec3 = [0, 0, 0],
    scale: Vec3 = [1, 1, 1],
  ) => {
    const m = new Mesh(new BufferGeometry(), material);
    m.userData.shape = shape;
    m.name = name;
    m.position.set(...at);
    m.scale.set(...scale);
    m.castShadow = true;
    m.receiveShadow = true;
    return m;
  };
  const joint = (r: number, at: Vec3 = [0, 0, 0]) =>
    mesh("humanoid-joint", sphere(r, 16, 12), skin, at, [
      P.jointRadiusScale,
      P.jointRadiusScale,
      P.jointRadiusScale,
    ]);
  // A dark ring lying level around a scaled capsule, at `inset` of its width and as deep as it.
  const seam = (
    name: string,
    radius: number,
    scale: readonly number[],
    inset: number,
    thickness: number,
    y: number,
  ) => {
    const m = mesh(
      name,
      torus(radius * scale[0] * inset, thickness, 8, 32),
      dark,
      [0, y, 0],
      [1, 1, scale[2] / scale[0]],
    );
    m.rotation.x = Math.PI / 2;
    return m;
  };
  const hanging = (name: string, r: number, length: number, y0 = 0) =>
    mesh(name, capsule(r, length, 6, 14), skin, [0, y0 - (length / 2 + r), 0]);
  return { P, skin, dark, mesh, joint, seam, hanging };
}
type Kit = ReturnType<typeof figureKit>;

/** The chest and abdomen with their seams, the pelvis and the neck. */
function buildTorso(k: Kit, A: number, C: number, N: number): Group {
  const { P, skin } = k;
  const torso = new Group();
  torso.name = "humanoid-torso";
  torso.add(
    k.mesh(
      "humanoid-chest",
      capsule(P.torsoUpperRadius, P.torsoUpperHeight, 14, 28, true),
      skin,
      [0, C, 0],
      v(P.torsoUpperScale),
    ),
  );
  torso.add(
    k.seam(
      "humanoid-chest-seam",
      P.torsoUpperRadius,
      P.torsoUpperScale,
      0.78,
      Math.max(P.torsoUpperRadius * 0.028, 0.006),
      C - P.torsoUpperHeight * 0.38,
    ),
  );
  torso.add(
    k.mesh(
      "humanoid-abdomen",
      capsule(P.torsoLowerRadius, P.torsoLowerHeight, 8, 20, true),
      skin,
      [0, A, 0],
      v(P.torsoLowerScale),
    ),
  );
  torso.add(
    k.seam(
      "humanoid-waist-seam",
      P.torsoLowerRadius,
      P.torsoLowerScale,
      0.92,
      Math.max(P.torsoLowerRadius * 0.026, 0.005),
      A - P.torsoLowerHeight * 0.46,
    ),
  );
  torso.add(
    k.mesh(
      "humanoid-pelvis",
      sphere(P.pelvisRadius, 20, 14),
      skin,
      [0, P.hipY, 0],
      v(P.pelvisScale),
    ),
  );
  torso.add(
    k.mesh("humanoid-neck", cylinder(P.neckRadius * 0.9, P.neckRadius, P.neckHeight, 16), skin, [
      0,
      N,
      0,
    ]),
  );
  return torso;
}

/** The head with its face, at height `H`. */
function buildHead(k: Kit, H: number): Group {
  const { P, skin, dark } = k;
  const head = new Group();
  head.name = "humanoid-head-group";
  head.position.set(0, H, 0);
  const hr = P.headRadius;
  head.add(k.mesh("humanoid-head", sphere(hr, 24, 18), skin, [0, 0, 0], v(P.headScale)));
  head.add(
    k.mesh(
      "humanoid-face-muzzle",
      sphere(hr * 0.38, 16, 12),
      skin,
      [0, -hr * 0.08, P.faceOffsetZ],
      [0.7, 0.52, 0.25],
    ),
  );
  for (const [side, sx] of [
    ["left", 1],
    ["right", -1],
  ] as const)
    head.add(
      k.mesh(
        `humanoid-${side}-eye`,
        sphere(P.eyeRadius, 10, 8),
        dark,
        [sx * hr * 0.26, hr * 0.16, P.faceOffsetZ + hr * 0.08],
        [1, 0.58, 0.32],
      ),
    );
  head.add(
    k.mesh(
      "humanoid-nose",
      sphere(hr * 0.11, 10, 8),
      skin,
      [0, 0, P.faceOffsetZ + hr * 0.1],
      v(P.noseScale),
    ),
  );
  head.add(
    k.mesh(
      "humanoid-mouth",
      sphere(hr * 0.12, 10, 8),
      dark,
      [0, -hr * 0.3, P.faceOffsetZ + hr * 0.02],
      v(P.mouthScale),
    ),
  );
  return head;
}

/** One arm from the shoulder, bending at the elbow, with its hand. */
function buildArm(k: Kit, side: "left" | "right", sx: number, shoulderY: number): Limb {
  const { P, skin } = k;
  const arm = new Group();
  arm.name = `humanoid-${side}-shoulder`;
  arm.position.set(sx * P.shoulderWidth, shoulderY - P.shoulderRadius * 0.55, 0);
  arm.add(k.hanging(`humanoid-${side}-upper-arm`, P.upperArmRadius, P.upperArmLength));
  const elbow = new Group();
  elbow.name = `humanoid-${side}-elbow`;
  elbow.position.y = -(P.upperArmLength + P.upperArmRadius + P.elbowRadius);
  elbow.add(k.joint(P.elbowRadius));
  elbow.add(k.hanging(`humanoid-${side}-forearm`, P.forearmRadius, P.forearmLength));
  const wristY = -(P.forearmLength + P.forearmRadius + P.wristRadius);
  elbow.add(k.joint(P.wristRadius, [0, wristY, 0]));
  const hand = new Group();
  hand.name = `humanoid-${side}-hand-group`;
  hand.position.set(0, wristY - (0.05 + P.handRadius), 0.02);
  hand.scale.set(...v(P.handScale));
  hand.add(k.mesh(`humanoid-${side}-hand`, sphere(P.handRadius, 14, 10)));
  const thumb = k.mesh(
    `humanoid-${side}-thumb`,
    capsule(P.handRadius * 0.28, P.handRadius * 0.6, 4, 8),
    skin,
    [sx * P.handRadius * 0.85, -P.handRadius * 0.2, P.handRadius * 0.2],
  );
  thumb.rotation.z = sx * 0.5;
  hand.add(thumb);
  hand.add(
    k.mesh(
      `humanoid-${side}-fingers`,
      capsule(P.handRadius * 0.62, P.handRadius * 0.7, 4, 10),
      skin,
      [0, -P.handRadius * 1.15, 0],
    ),
  );
  elbow.add(hand);
  arm.add(elbow);
  return { pivot: arm, bend: elbow };
}

/** One leg from the hip, bending at the knee, with its foot. */
function buildLeg(k: Kit, side: "left" | "right", sx: number): Limb {
  const { P, skin } = k;
  const leg = new Group();
  leg.name = `humanoid-${side}-hip`;
  leg.position.set(sx * P.legSpread, P.hipY - P.pelvisRadius * 0.35, 0);
  leg.add(k.hanging(`humanoid-${side}-thigh`, P.thighRadius, P.thighLength));
  const knee = new Group();
  knee.name = `humanoid-${side}-knee`;
  knee.position.y = -(P.thighLength + P.thighRadius + P.kneeRadius);
  knee.add(k.joint(P.kneeRadius));
  knee.add(k.hanging(`humanoid-${side}-calf`, P.calfRadius, P.calfLength));
  const ankleY = -(P.calfLength + P.calfRadius + P.ankleRadius);
  knee.add(k.joint(P.ankleRadius, [0, ankleY, 0]));
  const foot = k.mesh(
    `humanoid-${side}-foot`,
    capsule(P.footRadius, P.footLength, 6, 12),
    skin,
    [0, ankleY - (P.footRadius + 0.045), P.footRadius * 0.74],
    v(P.footScale),
  );
  foot.rotation.x = Math.PI / 2;
  knee.add(foot);
  const toeZ = P.footRadius * 0.74 + (P.footLength / 2 + P.footRadius) * P.footScale[1] * 0.85;
  knee.add(
    k.mesh(
      `humanoid-${side}-toe-cap`,
      sphere(P.footRadius * 0.9, 12, 8),
      skin,
      [0, ankleY - (P.footRadius + 0.045), toeZ],
      v(P.footScale),
    ),
  );
  leg.add(knee);
  return { pivot: leg, bend: knee };
}

/** The figure's parts as shapes: their geometry is made per level of detail (see `detailSet`). */
function build(bodyType: string, skin: Material, dark: Material) {
  const P: BodyProportions = bodyTypeDefinition(bodyType).proportions;
  const k = figureKit(P, skin, dark);
  const A = P.hipY + P.pelvisRadius * 0.6 + P.torsoLowerHeight * 0.5;
  const C = A + P.torsoLowerHeight * 0.5 + P.torsoUpperHeight * 0.5 + P.torsoUpperRadius * 0.1;
  const N = C + P.torsoUpperHeight * 0.5 + P.neckHeight * 0.5 + P.torsoUpperRadius * 0.2;
  const H = N + P.neckHeight * 0.5 + P.headRadius * 0.75;
  const shoulderY = C + P.torsoUpperHeight * 0.16 + P.shoulderRadius * 0.4;

  const torso = buildTorso(k, A, C, N);
  const head = buildHead(k, H);
  torso.add(head);

  const arms: Record<"left" | "right", Limb> = {} as never;
  const legs: Record<"left" | "right", Limb> = {} as never;
  const content = new Group();
  content.name = "procedural-fit";
  content.add(torso);
  for (const [side, sx] of [
    ["left", 1],
    ["right", -1],
  ] as const) {
    torso.add(k.joint(P.shoulderRadius, [sx * P.shoulderWidth * 0.86, shoulderY, 0]));
    arms[side] = buildArm(k, side, sx, shoulderY);
    torso.add(arms[side].pivot);
    content.add(
      k.joint(P.thighRadius * 1.08, [sx * P.legSpread, P.hipY - P.pelvisRadius * 0.15, 0]),
    );
    legs[side] = buildLeg(k, side, sx);
    content.add(legs[side].pivot);
  }
  return { content, torso, head, arms, legs };
}

/**
 * The parts that move against each other: everything else is carried rigidly by one of them, so
 * each of these draws its parts as one mesh per material.
 */
const carriers = (parts: ReturnType<typeof build>): Object3D[] => [
  parts.content,
  parts.torso,
  parts.head,
  ...(["left", "right"] as const).flatMap((side) => [
    parts.arms[side].pivot,
    parts.arms[side].bend,
    parts.legs[side].pivot,
    parts.legs[side].bend,
  ]),
];

interface DetailSet {
  /** Lift and scale of the standing figure. */
  fit: { scale: number; lift: number };
  /** One merged mesh per carrier and material: which, and its geometry at every level. */
  slots: { carrier: number; dark: boolean; levels: BufferGeometry[] }[];
}

const largestScale = (m: Matrix4) => m.getMaxScaleOnAxis();

/**
 * The geometry of a body type at every level, made once and shared by all its figures (they
 * differ only in colour). The fit is measured on the parts as modelled, each on its own.
 */
const detailSets = new Map<string, DetailSet>();
function detailSet(bodyType: string): DetailSet {
  let set = detailSets.get(bodyType);
  if (set) return set;
  const skin = new MeshStandardMaterial();
  const dark = new MeshStandardMaterial();
  const parts = build(bodyType, skin, dark);
  const content = parts.content;
  content.updateMatrixWorld(true);
  const meshes: Mesh[] = [];
  content.traverse((o) => {
    if ((o as Mesh).isMesh) meshes.push(o as Mesh);
  });
  for (const m of meshes) m.geometry = shapeGeometry(m.userData.shape as Shape, 1, 0);
  const box = new Box3().setFromObject(content);
  const height = box.max.y - box.min.y;
  const goal = bodyTypeDefinition(bodyType).mannequinHeight - LABEL_LIFT;
  const scale = height > 0 && Number.isFinite(height) ? goal / height : 1;
  const fit = { scale, lift: -box.min.y * scale };

  const owners = carriers(parts);
  const ownerOf = (o: Object3D) => {
    for (let n: Object3D | null = o.parent; n; n = n.parent) {
      const i = owners.indexOf(n);
      if (i >= 0) return i;
    }
    return 0;
  };
  const inverse = new Matrix4();
  const placed = meshes.map((m) => {
    const carrier = ownerOf(m);
    inverse.copy(owners[carrier].matrixWorld).invert();
    const local = inverse.clone().multiply(m.matrixWorld);
    return {
      mesh: m,
      carrier,
      dark: m.material === dark,
      local,
      scale: largestScale(m.matrixWorld),
    };
  });
  const slots: DetailSet["slots"] = [];
  for (const p of placed)
    if (!slots.some((s) => s.carrier === p.carrier && s.dark === p.dark))
      slots.push({ carrier: p.carrier, dark: p.dark, levels: [] });
  for (const error of LEVEL_ERRORS)
    for (const slot of slots) {
      const pieces = placed
        .filter((p) => p.carrier === slot.carrier && p.dark === slot.dark)
        .map((p) =>
          shapeGeometry(p.mesh.userData.shape as Shape, p.scale, error).applyMatrix4(p.local),
        );
      const merged = mergeGeometries(pieces, false);
      for (const g of pieces) g.dispose();
      slot.levels.push(merged);
    }
  for (const m of meshes) m.geometry.dispose();
  skin.dispose();
  dark.dispose();
  set = { fit, slots };
  detailSets.set(bodyType, set);
  return set;
}

/** Triangles of a body type's figure at each level of detail. */
export function figureTriangles(bodyType: unknown): number[] {
  const set = detailSet(normalizeBodyType(bodyType));
  return LEVEL_ERRORS.map((_, level) =>
    set.slots.reduce((sum, s) => sum + (s.levels[level].index?.count ?? 0) / 3, 0),
  );
}

/**
 * The pixel height of the picture a camera is drawing, when the one drawing says so: figures
 * then draw only the detail that shows at their distance. A camera without it (a capture, an
 * export) gets every figure as modelled.
 */
export const DETAIL_PIXELS = "figureDetailPixels";

const eye = new Vector3();
const feet = new Vector3();
const top = new Vector3();
const closest = new Vector3();
const toEye = new Vector3();

/**
 * Picks a figure's level for each camera that draws it. three.js asks an object flagged as a
 * level-of-detail node to update itself for the camera while it gathers what to draw, before its
 * children are gathered: the merged meshes below get the level's geometry just in time, so a
 * second view of the same figure with another camera gets its own.
 */
class DetailSwitch extends Object3D {
  readonly isLOD = true;
  autoUpdate = true;
  level = 0;

  // a clone (three.js clones without arguments) keeps the geometry it was cloned with
  constructor(
    private readonly content: Object3D = new Object3D(),
    private readonly meshes: { mesh: Mesh; levels: BufferGeometry[] }[] = [],
    private readonly height = 1,
  ) {
    super();
    this.name = "procedural-detail";
  }

  update(camera: Camera) {
    this.show(this.levelFor(camera));
  }

  private levelFor(camera: Camera) {
    const pixels = camera.userData[DETAIL_PIXELS];
    const fov = (camera as Camera & { fov?: number; isPerspectiveCamera?: boolean }).fov;
    if (typeof pixels !== "number" || !(pixels > 0) || typeof fov !== "number") return 0;
    const units = largestScale(this.content.matrixWorld);
    // the nearest point of the figure's upright axis, less half a body's width
    eye.setFromMatrixPosition(camera.matrixWorld);
    feet.setFromMatrixPosition(this.matrixWorld);
    top.set(0, this.height, 0).applyMatrix4(this.matrixWorld);
    const along = top.sub(feet);
    const reach = toEye.subVectors(eye, feet).dot(along) / Math.max(1e-9, along.lengthSq());
    const t = Math.min(1, Math.max(0, reach));
    closest.copy(feet).addScaledVector(along, t);
    const distance = Math.max(0.05, eye.distanceTo(closest) - 0.3 * units);
    const perUnit = (pixels / (2 * distance * Math.tan((fov * Math.PI) / 360))) * units;
    let level = 0;
    for (let l = 1; l < LEVEL_ERRORS.length && LEVEL_ERRORS[l] * perUnit <= PIXEL_TOLERANCE; l++)
      level = l;
    return level;
  }

  show(level: number) {
    if (level === this.level) return;
    this.level = level;
    for (const m of this.meshes) m.mesh.geometry = m.levels[level];
  }
}

/** Shoulders and hips turn by (pitch, twist, spread), clamped like every joint. */
const twistSpread = (controls: PoseControls | undefined, joint: string, bodyType: string) =>
  jointRotation(
    {
      [`${joint}.pitch`]: controls?.[`${joint}.pitch`] ?? 0,
      [`${joint}.yaw`]: controls?.[`${joint}.twist`] ?? 0,
      [`${joint}.roll`]: controls?.[`${joint}.spread`] ?? 0,
    },
    joint,
    bodyType,
  );

const offsetOf = (controls: PoseControls | undefined) => {
  const y = controls?.["body.offsetY"];
  return typeof y === "number" && Number.isFinite(y) ? y : 0;
};

export function buildProceduralFigure(bodyTypeIn: unknown, colour = "#60a5fa"): ProceduralFigure {
  const bodyType = normalizeBodyType(bodyTypeIn);
  const definition = bodyTypeDefinition(bodyType);
  const skin = new MeshStandardMaterial({
    color: colour || "#60a5fa",
    metalness: 0.04,
    roughness: 0.74,
  });
  const dark = new MeshStandardMaterial({ color: DARK, metalness: 0.02, roughness: 0.82 });
  const parts = build(bodyType, skin, dark);
  const set = detailSet(bodyType);
  // the parts stay as named, placed nodes (body-part lookup, picking); their carriers draw them
  const parted: Mesh[] = [];
  parts.content.traverse((o) => {
    if ((o as Mesh).isMesh) parted.push(o as Mesh);
  });
  for (const m of parted) {
    const marker = new Object3D();
    marker.name = m.name;
    marker.position.copy(m.position);
    marker.quaternion.copy(m.quaternion);
    marker.scale.copy(m.scale);
    const parent = m.parent!;
    parent.children[parent.children.indexOf(m)] = marker;
    marker.parent = parent;
    m.parent = null;
    m.geometry.dispose();
  }
  const owners = carriers(parts);
  const meshes = set.slots.map((slot) => {
    const owner = owners[slot.carrier];
    const mesh = new Mesh(slot.levels[0], slot.dark ? dark : skin);
    mesh.name = `procedural-${owner.name.replace(/^humanoid-/, "")}-${slot.dark ? "dark" : "skin"}`;
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    owner.add(mesh);
    return { mesh, levels: slot.levels };
  });
  const root = new Group();
  root.name = `procedural-${bodyType}`;
  root.scale.set(...definition.defaultScale);
  const fit = set.fit;
  parts.content.scale.setScalar(fit.scale);
  const detail = new DetailSwitch(parts.content, meshes, definition.mannequinHeight);
  detail.add(parts.content);
  root.add(detail);
  const set3 = (o: Object3D, r: Vec3) => o.rotation.set(r[0], r[1], r[2]);
  const pose = (controls: PoseControls | undefined) => {
    set3(root, jointRotation(controls, "body", bodyType));
    set3(parts.torso, jointRotation(controls, "torso", bodyType));
    set3(parts.head, jointRotation(controls, "head", bodyType));
    for (const side of ["left", "right"] as const) {
      const shoulder = twistSpread(controls, `${side}Shoulder`, bodyType);
      const hip = twistSpread(controls, `${side}Hip`, bodyType);
      set3(parts.arms[side].pivot, shoulder);
      set3(parts.arms[side].bend, jointBend(controls, `${side}Elbow.bend`, bodyType));
      set3(parts.legs[side].pivot, hip);
      set3(parts.legs[side].bend, jointBend(controls, `${side}Knee.bend`, bodyType));
    }
    parts.content.position.y = fit.lift + offsetOf(controls) * definition.mannequinScale;
  };
  pose(undefined);
  return {
    root,
    pose,
    labelHeight: (controls) =>
      Number(
        (definition.mannequinHeight + offsetOf(controls) * definition.mannequinScale).toFixed(4),
      ),
    // the geometry belongs to the body type's shared set and outlives the figure
    dispose: () => {
      skin.dispose();
      dark.dispose();
    },
  };
}
