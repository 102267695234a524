// The wireframe film camera drawn for each shot in the editing view, and its orientation.
import { Matrix4, Quaternion, Vector3 } from "three";
import type { Vec3 } from "../model/vec";

const K = 0.35;
type Segment = [Vec3, Vec3];

function boxEdges(c: Vec3, s: Vec3): Segment[] {
  const h = s.map((v) => v / 2);
  const corner = (i: number): Vec3 => [
    c[0] + (i & 1 ? h[0] : -h[0]),
    c[1] + (i & 2 ? h[1] : -h[1]),
    c[2] + (i & 4 ? h[2] : -h[2]),
  ];
  const out: Segment[] = [];
  for (let i = 0; i < 8; i += 1)
    for (const bit of [1, 2, 4]) if (!(i & bit)) out.push([corner(i), corner(i | bit)]);
  return out;
}
const rect = (hw: number, hh: number, z: number): Vec3[] => [
  [-hw, -hh, z],
  [hw, -hh, z],
  [hw, hh, z],
  [-hw, hh, z],
];
const loop = (pts: Vec3[]): Segment[] => pts.map((p, i) => [p, pts[(i + 1) % pts.length]]);
function circleYZ(cy: number, cz: number, r: number, n = 32): Segment[] {
  const pts: Vec3[] = Array.from({ length: n }, (_, i) => {
    const a = (i / n) * Math.PI * 2;
    return [0, cy + Math.cos(a) * r, cz + Math.sin(a) * r];
  });
  return loop(pts);
}

function build() {
  const front = -0.02 * K;
  const small = rect(0.1 * K, 0.1 * K, front);
  const big = rect(0.25 * K, 0.2 * K, 0.2 * K);
  const far = rect(1.6 * K, 0.9 * K, 5.2 * K);
  const lensCentre: Vec3 = [0, 0, 0.2 * K];
  return {
    body: boxEdges([0, 0, -0.52 * K], [0.4 * K, 0.4 * K, K]),
    lens: [...loop(small), ...loop(big), ...small.map((p, i): Segment => [p, big[i]])],
    reel: [...circleYZ(0.44 * K, -0.78 * K, 0.21 * K), ...circleYZ(0.44 * K, -0.34 * K, 0.21 * K)],
    viewfinder: [...far.map((p): Segment => [lensCentre, p]), ...loop(far)],
  };
}
/** Line segments by part, in the camera group's frame (+z towards the look-at point). */
export const CAMERA_BODY_LINES = build();

/**
 * The rotation that turns +z from `position` towards `target`. Near the vertical the up
 * reference becomes +z, so a camera looking straight down still gets a proper orientation;
 * coinciding points give none.
 */
export function cameraBodyQuaternion(position: Vec3, target: Vec3): Quaternion {
  const from = new Vector3(...position);
  const to = new Vector3(...target);
  const dir = to.clone().sub(from);
  if (dir.lengthSq() < 1e-12) return new Quaternion();
  dir.normalize();
  const up = Math.abs(Math.abs(dir.y) - 1) < 0.001 ? new Vector3(0, 0, 1) : new Vector3(0, 1, 0);
  // Matrix4.lookAt points -z from eye to target; swapping the arguments points +z at it.
  const m = new Matrix4().lookAt(to, from, up);
  return new Quaternion().setFromRotationMatrix(m);
}
