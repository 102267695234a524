// The mannequin built from primitive shapes: the figure every character falls back to. Built
// with plain three.js so that its proportions can be measured without a renderer.
import {
  Box3,
  CapsuleGeometry,
  CylinderGeometry,
  Group,
  Mesh,
  MeshStandardMaterial,
  SphereGeometry,
  TorusGeometry,
  type BufferGeometry,
  type Material,
  type Object3D,
} from "three";
import {
  bodyTypeDefinition,
  jointBend,
  jointRotation,
  normalizeBodyType,
  type BodyProportions,
  type PoseControls,
} from "../model/poses";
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

function build(bodyType: string, colour: string) {
  const P: BodyProportions = bodyTypeDefinition(bodyType).proportions;
  const skin = new MeshStandardMaterial({ color: colour, metalness: 0.04, roughness: 0.74 });
  const dark = new MeshStandardMaterial({ color: DARK, metalness: 0.02, roughness: 0.82 });
  const mesh = (
    name: string,
    geometry: BufferGeometry,
    material: Material = skin,
    at: Vec3 = [0, 0, 0],
    scale: Vec3 = [1, 1, 1],
  ) => {
    const m = new Mesh(geometry, material);
    m.name = name;
    m.position.set(...at);
    m.scale.set(...scale);
    m.castShadow = true;
    m.receiveShadow = true;
    return m;
  };
  const joint = (r: number, at: Vec3 = [0, 0, 0]) =>
    mesh("humanoid-joint", new SphereGeometry(r, 16, 12), skin, at, [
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
      new TorusGeometry(radius * scale[0] * inset, thickness, 8, 32),
      dark,
      [0, y, 0],
      [1, 1, scale[2] / scale[0]],
    );
    m.rotation.x = Math.PI / 2;
    return m;
  };
  const hanging = (name: string, r: number, length: number, y0 = 0) =>
    mesh(name, new CapsuleGeometry(r, length, 6, 14), skin, [0, y0 - (length / 2 + r), 0]);

  const A = P.hipY + P.pelvisRadius * 0.6 + P.torsoLowerHeight * 0.5;
  const C = A + P.torsoLowerHeight * 0.5 + P.torsoUpperHeight * 0.5 + P.torsoUpperRadius * 0.1;
  const N = C + P.torsoUpperHeight * 0.5 + P.neckHeight * 0.5 + P.torsoUpperRadius * 0.2;
  const H = N + P.neckHeight * 0.5 + P.headRadius * 0.75;
  const shoulderY = C + P.torsoUpperHeight * 0.16 + P.shoulderRadius * 0.4;

  const torso = new Group();
  torso.name = "humanoid-torso";
  torso.add(
    mesh(
      "humanoid-chest",
      new CapsuleGeometry(P.torsoUpperRadius, P.torsoUpperHeight, 14, 28),
      skin,
      [0, C, 0],
      v(P.torsoUpperScale),
    ),
  );
  torso.add(
    seam(
      "humanoid-chest-seam",
      P.torsoUpperRadius,
      P.torsoUpperScale,
      0.78,
      Math.max(P.torsoUpperRadius * 0.028, 0.006),
      C - P.torsoUpperHeight * 0.38,
    ),
  );
  torso.add(
    mesh(
      "humanoid-abdomen",
      new CapsuleGeometry(P.torsoLowerRadius, P.torsoLowerHeight, 8, 20),
      skin,
      [0, A, 0],
      v(P.torsoLowerScale),
    ),
  );
  torso.add(
    seam(
      "humanoid-waist-seam",
      P.torsoLowerRadius,
      P.torsoLowerScale,
      0.92,
      Math.max(P.torsoLowerRadius * 0.026, 0.005),
      A - P.torsoLowerHeight * 0.46,
    ),
  );
  torso.add(
    mesh(
      "humanoid-pelvis",
      new SphereGeometry(P.pelvisRadius, 20, 14),
      skin,
      [0, P.hipY, 0],
      v(P.pelvisScale),
    ),
  );
  torso.add(
    mesh(
      "humanoid-neck",
      new CylinderGeometry(P.neckRadius * 0.9, P.neckRadius, P.neckHeight, 16),
      skin,
      [0, N, 0],
    ),
  );
  const head = new Group();
  head.name = "humanoid-head-group";
  head.position.set(0, H, 0);
  const hr = P.headRadius;
  head.add(mesh("humanoid-head", new SphereGeometry(hr, 24, 18), skin, [0, 0, 0], v(P.headScale)));
  head.add(
    mesh(
      "humanoid-face-muzzle",
      new SphereGeometry(hr * 0.38, 16, 12),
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
      mesh(
        `humanoid-${side}-eye`,
        new SphereGeometry(P.eyeRadius, 10, 8),
        dark,
        [sx * hr * 0.26, hr * 0.16, P.faceOffsetZ + hr * 0.08],
        [1, 0.58, 0.32],
      ),
    );
  head.add(
    mesh(
      "humanoid-nose",
      new SphereGeometry(hr * 0.11, 10, 8),
      skin,
      [0, 0, P.faceOffsetZ + hr * 0.1],
      v(P.noseScale),
    ),
  );
  head.add(
    mesh(
      "humanoid-mouth",
      new SphereGeometry(hr * 0.12, 10, 8),
      dark,
      [0, -hr * 0.3, P.faceOffsetZ + hr * 0.02],
      v(P.mouthScale),
    ),
  );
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
    torso.add(joint(P.shoulderRadius, [sx * P.shoulderWidth * 0.86, shoulderY, 0]));
    const arm = new Group();
    arm.name = `humanoid-${side}-shoulder`;
    arm.position.set(sx * P.shoulderWidth, shoulderY - P.shoulderRadius * 0.55, 0);
    arm.add(hanging(`humanoid-${side}-upper-arm`, P.upperArmRadius, P.upperArmLength));
    const elbow = new Group();
    elbow.name = `humanoid-${side}-elbow`;
    elbow.position.y = -(P.upperArmLength + P.upperArmRadius + P.elbowRadius);
    elbow.add(joint(P.elbowRadius));
    elbow.add(hanging(`humanoid-${side}-forearm`, P.forearmRadius, P.forearmLength));
    const wristY = -(P.forearmLength + P.forearmRadius + P.wristRadius);
    elbow.add(joint(P.wristRadius, [0, wristY, 0]));
    const hand = new Group();
    hand.name = `humanoid-${side}-hand-group`;
    hand.position.set(0, wristY - (0.05 + P.handRadius), 0.02);
    hand.scale.set(...v(P.handScale));
    hand.add(mesh(`humanoid-${side}-hand`, new SphereGeometry(P.handRadius, 14, 10)));
    const thumb = mesh(
      `humanoid-${side}-thumb`,
      new CapsuleGeometry(P.handRadius * 0.28, P.handRadius * 0.6, 4, 8),
      skin,
      [sx * P.handRadius * 0.85, -P.handRadius * 0.2, P.handRadius * 0.2],
    );
    thumb.rotation.z = sx * 0.5;
    hand.add(thumb);
    hand.add(
      mesh(
        `humanoid-${side}-fingers`,
        new CapsuleGeometry(P.handRadius * 0.62, P.handRadius * 0.7, 4, 10),
        skin,
        [0, -P.handRadius * 1.15, 0],
      ),
    );
    elbow.add(hand);
    arm.add(elbow);
    torso.add(arm);
    arms[side] = { pivot: arm, bend: elbow };

    content.add(joint(P.thighRadius * 1.08, [sx * P.legSpread, P.hipY - P.pelvisRadius * 0.15, 0]));
    const leg = new Group();
    leg.name = `humanoid-${side}-hip`;
    leg.position.set(sx * P.legSpread, P.hipY - P.pelvisRadius * 0.35, 0);
    leg.add(hanging(`humanoid-${side}-thigh`, P.thighRadius, P.thighLength));
    const knee = new Group();
    knee.name = `humanoid-${side}-knee`;
    knee.position.y = -(P.thighLength + P.thighRadius + P.kneeRadius);
    knee.add(joint(P.kneeRadius));
    knee.add(hanging(`humanoid-${side}-calf`, P.calfRadius, P.calfLength));
    const ankleY = -(P.calfLength + P.calfRadius + P.ankleRadius);
    knee.add(joint(P.ankleRadius, [0, ankleY, 0]));
    const foot = mesh(
      `humanoid-${side}-foot`,
      new CapsuleGeometry(P.footRadius, P.footLength, 6, 12),
      skin,
      [0, ankleY - (P.footRadius + 0.045), P.footRadius * 0.74],
      v(P.footScale),
    );
    foot.rotation.x = Math.PI / 2;
    knee.add(foot);
    const toeZ = P.footRadius * 0.74 + (P.footLength / 2 + P.footRadius) * P.footScale[1] * 0.85;
    knee.add(
      mesh(
        `humanoid-${side}-toe-cap`,
        new SphereGeometry(P.footRadius * 0.9, 12, 8),
        skin,
        [0, ankleY - (P.footRadius + 0.045), toeZ],
        v(P.footScale),
      ),
    );
    leg.add(knee);
    content.add(leg);
    legs[side] = { pivot: leg, bend: knee };
  }
  return { content, torso, head, arms, legs, materials: [skin, dark] };
}

/** Lift and scale of the standing figure, measured once per body type. */
const fits = new Map<string, { scale: number; lift: number }>();
function standingFit(bodyType: string, content: Object3D) {
  let fit = fits.get(bodyType);
  if (!fit) {
    content.updateMatrixWorld(true);
    const box = new Box3().setFromObject(content);
    const height = box.max.y - box.min.y;
    const goal = bodyTypeDefinition(bodyType).mannequinHeight - LABEL_LIFT;
    const scale = height > 0 && Number.isFinite(height) ? goal / height : 1;
    fit = { scale, lift: -box.min.y * scale };
    fits.set(bodyType, fit);
  }
  return fit;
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
  const parts = build(bodyType, colour || "#60a5fa");
  const root = new Group();
  root.name = `procedural-${bodyType}`;
  root.scale.set(...definition.defaultScale);
  const fit = standingFit(bodyType, parts.content);
  parts.content.scale.setScalar(fit.scale);
  root.add(parts.content);
  const set = (o: Object3D, r: Vec3) => o.rotation.set(r[0], r[1], r[2]);
  const pose = (controls: PoseControls | undefined) => {
    set(root, jointRotation(controls, "body", bodyType));
    set(parts.torso, jointRotation(controls, "torso", bodyType));
    set(parts.head, jointRotation(controls, "head", bodyType));
    for (const side of ["left", "right"] as const) {
      const shoulder = twistSpread(controls, `${side}Shoulder`, bodyType);
      const hip = twistSpread(controls, `${side}Hip`, bodyType);
      set(parts.arms[side].pivot, shoulder);
      set(parts.arms[side].bend, jointBend(controls, `${side}Elbow.bend`, bodyType));
      set(parts.legs[side].pivot, hip);
      set(parts.legs[side].bend, jointBend(controls, `${side}Knee.bend`, bodyType));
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
    dispose: () => {
      root.traverse((o) => (o as Mesh).geometry?.dispose());
      for (const m of parts.materials) m.dispose();
    },
  };
}
