import { Euler, Object3D, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { objectFocusPoint, type SceneObject } from "./records";
import {
  add,
  clamp,
  cross,
  distance,
  dot,
  isFiniteNumber,
  length,
  lengthSq,
  lerp,
  lerp3,
  mul,
  normalize,
  quatFromEulerXYZ,
  quatMultiply,
  rotateAbout,
  rotateEuler,
  round,
  round3,
  scale,
  sub,
  withAxis,
} from "./vec";

// Turns about one axis agree in any order; only two or three axes tell the orders apart.
const turns: [string, [number, number, number]][] = [
  ["about X and Y", [0.7, 1.1, 0]],
  ["about Y and Z", [0, -0.9, 0.6]],
  ["about all three", [0.4, -1.2, 2.3]],
];

describe("Euler turns as the stage makes them", () => {
  it.each(turns)("turn a vector %s as three's XYZ order does", (_, r) => {
    const v = [0.3, 1.7, -0.4];
    const want = new Vector3(...v).applyEuler(new Euler(r[0], r[1], r[2], "XYZ"));
    rotateEuler(v, r).forEach((x, i) => expect(x).toBeCloseTo(want.getComponent(i), 9));
  });

  it.each(turns)("put the focus point of a prop turned %s where its node carries it", (_, r) => {
    const prop = {
      id: "box",
      kind: "prop",
      geometryType: "box",
      transform: { position: [1, 0.5, -2], rotation: r, scale: [1, 3, 1] },
    } as unknown as SceneObject;
    const node = new Object3D();
    node.position.set(1, 0.5, -2);
    node.rotation.set(r[0], r[1], r[2], "XYZ");
    node.scale.set(1, 3, 1);
    node.updateMatrixWorld(true);
    const local = objectFocusPoint({
      ...prop,
      transform: { ...prop.transform, rotation: [0, 0, 0], scale: [1, 1, 1], position: [0, 0, 0] },
    });
    const want = node.localToWorld(new Vector3(...local));
    objectFocusPoint(prop).forEach((x, i) => expect(x).toBeCloseTo(want.getComponent(i), 5));
  });
});

describe("round", () => {
  it.each([
    [1.23456789, 6, 1.234568],
    [1.25, 1, 1.3],
    [-0.0000001, 6, 0],
  ])("%s to %s digits is %s", (v, digits, want) => {
    expect(Object.is(round(v, digits), want)).toBe(true);
  });
});

describe("round3", () => {
  it("rounds each entry, -0 to 0", () => {
    expect(round3([1.0000004, -0.0000001, 2.5], 6).map((v) => Object.is(v, -0))).toEqual([
      false,
      false,
      false,
    ]);
    expect(round3([1.26, 2, 3], 1)).toEqual([1.3, 2, 3]);
  });
});

describe("add / sub / scale / mul", () => {
  it.each([
    ["add", add([1, 2, 3], [4, 5, 6]), [5, 7, 9]],
    ["sub", sub([1, 2, 3], [4, 5, 6]), [-3, -3, -3]],
    ["scale", scale([1, 2, 3], 2), [2, 4, 6]],
    ["mul", mul([1, 2, 3], [4, 5, 6]), [4, 10, 18]],
  ])("%s", (_, got, want) => {
    expect(got).toEqual(want);
  });
});

describe("dot / cross", () => {
  it.each([
    [[1, 0, 0], [0, 1, 0], 0, [0, 0, 1]],
    [[0, 1, 0], [1, 0, 0], 0, [0, 0, -1]],
    [[1, 2, 3], [1, 2, 3], 14, [0, 0, 0]],
  ])("%o and %o", (a, b, d, c) => {
    expect(dot(a, b)).toBe(d);
    expect(cross(a, b).map((v) => v + 0)).toEqual(c);
  });
});

describe("lengthSq / length / distance", () => {
  it("measure alike", () => {
    expect(lengthSq([3, 4, 0])).toBe(25);
    expect(length([3, 4, 0])).toBe(5);
    expect(distance([1, 1, 1], [4, 5, 1])).toBe(5);
  });
});

describe("lerp / lerp3", () => {
  it.each([
    [0, 2],
    [0.5, 3],
    [1, 4],
    [2, 6],
  ])("at %s: %s", (t, want) => {
    expect(lerp(2, 4, t)).toBe(want);
    expect(lerp3([2, 0, 0], [4, 0, 0], t)[0]).toBe(want);
  });
});

describe("normalize", () => {
  it.each([
    [[3, 0, 4], undefined, [0.6, 0, 0.8]],
    [[0, 0, 0], undefined, [0, 0, 0]],
    [
      [0, 0, 0],
      [0, 0, -1],
      [0, 0, -1],
    ],
  ])("%o is %o", (v, fallback, want) => {
    expect(normalize(v, fallback as never)).toEqual(want);
  });
  it("never hands back the fallback itself", () => {
    const f: [number, number, number] = [1, 0, 0];
    expect(normalize([0, 0, 0], f)).not.toBe(f);
  });
});

describe("clamp", () => {
  it.each([
    [5, 0, 10, 5],
    [-1, 0, 10, 0],
    [11, 0, 10, 10],
  ])("%s in %s..%s is %s", (v, lo, hi, want) => {
    expect(clamp(v, lo, hi)).toBe(want);
  });
});

describe("withAxis", () => {
  it("replaces one axis of a copy", () => {
    const v: [number, number, number] = [1, 2, 3];
    expect(withAxis(v, 1, 9)).toEqual([1, 9, 3]);
    expect(v).toEqual([1, 2, 3]);
  });
});

describe("isFiniteNumber", () => {
  it.each([
    [1, true],
    [NaN, false],
    [Infinity, false],
    ["1", false],
    [null, false],
  ])("%s: %s", (v, want) => {
    expect(isFiniteNumber(v)).toBe(want);
  });
});

describe("rotateAbout", () => {
  it.each([
    ["a quarter about Y takes +z to +x", [0, 0, 1], [0, 1, 0], Math.PI / 2, [1, 0, 0]],
    ["about its own axis stays", [0, 2, 0], [0, 1, 0], 1, [0, 2, 0]],
    ["an axis of any length", [1, 0, 0], [0, 0, 5], Math.PI / 2, [0, 1, 0]],
  ])("%s", (_, v, axis, angle, want) => {
    expect(rotateAbout(v, axis, angle).map((x) => Math.round(x * 1e9) / 1e9 + 0)).toEqual(want);
  });
});

describe("quatFromEulerXYZ / quatMultiply", () => {
  it("agree with the stage's quaternions", () => {
    const e = [0.4, -1.2, 2.3];
    const q = quatFromEulerXYZ(e);
    const o = new Object3D();
    o.rotation.copy(new Euler(e[0], e[1], e[2], "XYZ"));
    expect(q.map((v) => Math.round(v * 1e9))).toEqual(
      o.quaternion.toArray().map((v) => Math.round(v * 1e9)),
    );
  });
  it("the identity changes nothing, and turns compose", () => {
    const q = quatFromEulerXYZ([0.3, 0, 0]);
    expect(quatMultiply(q, [0, 0, 0, 1])).toEqual(q);
    const twice = quatMultiply(q, q).map((v) => Math.round(v * 1e9));
    expect(twice).toEqual(quatFromEulerXYZ([0.6, 0, 0]).map((v) => Math.round(v * 1e9)));
  });
});
