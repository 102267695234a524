import { Euler, Object3D, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { objectFocusPoint, type SceneObject } from "./records";
import { rotateEuler } from "./vec";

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
