// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  customActive,
  customValue,
  gridField,
  gridRunnable,
  gridTooSmall,
  NODE_PALETTE,
  swatchActive,
  swatchOverride,
} from "./NodeToolbarRules";

describe("grid fields", () => {
  it.each([
    ["0", 1],
    ["abc", 1],
    ["", 1],
    ["15", 10],
    ["2.7", 2],
    ["-4", 1],
    ["7", 7],
  ])("typing %j sets %s", (text, want) => expect(gridField(text)).toBe(want));

  it.each<[string, number, number, number, number, boolean, boolean]>([
    ["3 × 3 over a large picture", 3, 3, 900, 900, false, true],
    ["1 × 1 makes one picture", 1, 1, 900, 900, false, false],
    ["10 × 10 over a 9-pixel-wide picture", 10, 10, 9, 900, false, false],
    ["a picture not yet loaded", 4, 4, 0, 0, false, true],
    ["while a split runs", 3, 3, 900, 900, true, false],
  ])("%s", (_name, rows, cols, w, h, running, want) => {
    expect(gridRunnable(rows, cols, w, h, running)).toBe(want);
  });

  it("warns when the picture is smaller than the grid", () => {
    expect(gridTooSmall(9, 900, 10, 10)).toBe(true);
    expect(gridTooSmall(900, 9, 10, 2)).toBe(true);
    expect(gridTooSmall(10, 10, 10, 10)).toBe(false);
  });
});

describe("palette", () => {
  it("holds the node types' colours in table order", () => {
    expect(NODE_PALETTE).toEqual(["#34d399", "#a78bfa", "#fb923c", "#60a5fa"]);
  });

  it.each<[string, string, string | null]>([
    ["the type's own colour clears the override", "#60a5fa", null],
    ["another palette colour sets it", "#fb923c", "#fb923c"],
  ])("%s", (_name, swatch, want) => expect(swatchOverride(swatch, "#60a5fa")).toBe(want));

  it.each<[string, string, string | null, boolean]>([
    ["the shown override", "#fb923c", "#fb923c", true],
    ["the type colour without an override", "#60a5fa", null, false],
  ])("swatch active: %s", (_name, swatch, override, want) => {
    expect(swatchActive(swatch, override ?? "#60a5fa", override)).toBe(want);
  });

  it("marks the custom swatch for an override outside the palette", () => {
    expect(customActive("#123456")).toBe(true);
    expect(customActive("#FB923C")).toBe(false);
    expect(customActive(null)).toBe(false);
    expect(customValue("#123456", "#60a5fa")).toBe("#123456");
    expect(customValue("red", "#60a5fa")).toBe("#60a5fa");
  });
});
