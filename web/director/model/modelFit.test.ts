// @vitest-environment node
import { describe, expect, it } from "vitest";
import { normalizeModelBox } from "./modelFit";

const box = (min: number[], max: number[], isEmpty?: () => boolean) => ({
  min: { x: min[0], y: min[1], z: min[2] },
  max: { x: max[0], y: max[1], z: max[2] },
  ...(isEmpty ? { isEmpty } : {}),
});

describe("normalizeModelBox", () => {
  it.each([
    [
      "a 4-unit model shrinks to 2, centred and standing on the origin",
      box([-2, 1, -1], [2, 3, 1]),
      { position: [0, -0.5, 0], scale: 0.5 },
    ],
    ["off-centre", box([2, 0, 2], [4, 2, 4]), { position: [-3, 0, -3], scale: 1 }],
    [
      "the largest side counts",
      box([0, 0, 0], [1, 8, 1]),
      { position: [-0.125, 0, -0.125], scale: 0.25 },
    ],
    ["an empty box: as it is", box([1, 1, 1], [0, 0, 0]), { position: [0, 0, 0], scale: 1 }],
    [
      "a box that says it is empty",
      box([0, 0, 0], [1, 1, 1], () => true),
      { position: [0, 0, 0], scale: 1 },
    ],
    [
      "a flat point: no scale from nothing",
      box([0, 0, 0], [0, 0, 0]),
      { position: [0, 0, 0], scale: 1 },
    ],
  ])("%s", (_, b, want) => {
    expect(normalizeModelBox(b)).toEqual(want);
  });
  it("fits into the size asked", () => {
    expect(normalizeModelBox(box([0, 0, 0], [1, 1, 1]), 3).scale).toBe(3);
  });
});
