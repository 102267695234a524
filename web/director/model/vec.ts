// Plain vector helpers: the director's rules run in pure code and in tests, so they must not
// pull the 3D library in when the page starts.
export type Vec3 = [number, number, number];

export const round = (value: number, digits = 6): number => {
  const f = 10 ** digits;
  const r = Math.round(value * f) / f;
  return Object.is(r, -0) ? 0 : r;
};
export const round3 = (v: readonly number[], digits = 6): Vec3 => [
  round(v[0], digits),
  round(v[1], digits),
  round(v[2], digits),
];
export const add = (a: readonly number[], b: readonly number[]): Vec3 => [
  a[0] + b[0],
  a[1] + b[1],
  a[2] + b[2],
];
export const sub = (a: readonly number[], b: readonly number[]): Vec3 => [
  a[0] - b[0],
  a[1] - b[1],
  a[2] - b[2],
];
export const scale = (a: readonly number[], s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
export const mul = (a: readonly number[], b: readonly number[]): Vec3 => [
  a[0] * b[0],
  a[1] * b[1],
  a[2] * b[2],
];
export const dot = (a: readonly number[], b: readonly number[]) =>
  a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
export const cross = (a: readonly number[], b: readonly number[]): Vec3 => [
  a[1] * b[2] - a[2] * b[1],
  a[2] * b[0] - a[0] * b[2],
  a[0] * b[1] - a[1] * b[0],
];
export const lengthSq = (a: readonly number[]) => dot(a, a);
export const length = (a: readonly number[]) => Math.sqrt(dot(a, a));
export const distance = (a: readonly number[], b: readonly number[]) => length(sub(a, b));
export const lerp = (a: number, b: number, t: number) => a + (b - a) * t;
export const lerp3 = (a: readonly number[], b: readonly number[], t: number): Vec3 => [
  lerp(a[0], b[0], t),
  lerp(a[1], b[1], t),
  lerp(a[2], b[2], t),
];
export const normalize = (a: readonly number[], fallback: Vec3 = [0, 0, 0]): Vec3 => {
  const l = length(a);
  return l > 0 ? [a[0] / l, a[1] / l, a[2] / l] : [...fallback];
};
export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/** A copy of `v` with one axis replaced. */
export const withAxis = (v: readonly number[], axis: 0 | 1 | 2, n: number): Vec3 => {
  const next: Vec3 = [v[0], v[1], v[2]];
  next[axis] = n;
  return next;
};
export const isFiniteNumber = (v: unknown): v is number =>
  typeof v === "number" && Number.isFinite(v);
/** Multiply degrees by this for radians. */
export const RAD_PER_DEG = Math.PI / 180;
/** Multiply radians by this for degrees, as the inspectors show angles. */
export const DEG_PER_RAD = 180 / Math.PI;

/** Rotation of v about a unit axis by angle radians (right-handed, Rodrigues). */
export function rotateAbout(v: readonly number[], axis: readonly number[], angle: number): Vec3 {
  const k = normalize(axis);
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  const kv = cross(k, v);
  const kd = dot(k, v) * (1 - c);
  return [
    v[0] * c + kv[0] * s + k[0] * kd,
    v[1] * c + kv[1] * s + k[1] * kd,
    v[2] * c + kv[2] * s + k[2] * kd,
  ];
}

/** v rotated by Euler angles of order "XYZ", as the stage turns its nodes. */
export function rotateEuler(v: readonly number[], r: readonly number[]): Vec3 {
  // The "XYZ" matrix is Rx·Ry·Rz: a vector is turned about Z first, then Y, then X.
  let out = rotateAbout(v, [0, 0, 1], r[2]);
  out = rotateAbout(out, [0, 1, 0], r[1]);
  return rotateAbout(out, [1, 0, 0], r[0]);
}

export type Quat = [number, number, number, number];
/** The quaternion [x, y, z, w] of Euler angles in the order XYZ. */
export function quatFromEulerXYZ(e: readonly number[]): Quat {
  const c1 = Math.cos(e[0] / 2),
    c2 = Math.cos(e[1] / 2),
    c3 = Math.cos(e[2] / 2);
  const s1 = Math.sin(e[0] / 2),
    s2 = Math.sin(e[1] / 2),
    s3 = Math.sin(e[2] / 2);
  return [
    s1 * c2 * c3 + c1 * s2 * s3,
    c1 * s2 * c3 - s1 * c2 * s3,
    c1 * c2 * s3 + s1 * s2 * c3,
    c1 * c2 * c3 - s1 * s2 * s3,
  ];
}
export function quatMultiply(a: readonly number[], b: readonly number[]): Quat {
  const [ax, ay, az, aw] = a;
  const [bx, by, bz, bw] = b;
  return [
    ax * bw + aw * bx + ay * bz - az * by,
    ay * bw + aw * by + az * bx - ax * bz,
    az * bw + aw * bz + ax * by - ay * bx,
    aw * bw - ax * bx - ay * by - az * bz,
  ];
}
