// @vitest-environment node
import { describe, expect, it } from "vitest";
import { compareVersions, effectiveVersion } from "./versions";

describe("compareVersions", () => {
  it.each([
    ["1.2.0", "1.2", 0],
    ["1.10.0", "1.9.9", 1],
    ["1.9.9", "1.10.0", -1],
    ["1.2.x", "1.2.0", 0],
    ["", "0", 0],
    ["", "0.0.1", -1],
    [undefined, "", 0],
    ["2", "1.99.99", 1],
    ["1.1.3", "1.1.2", 1],
    ["01.002.3", "1.2.3", 0],
    ["1.2.3b", "1.2.3", 0],
  ])("%s vs %s -> %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});

describe("effectiveVersion", () => {
  it.each([
    ["", "1.1.2"],
    ["1.1.1", "1.1.2"],
    ["1.1.2", "1.1.2"],
    ["1.1.3", "1.1.3"],
  ])("pack %s -> %s", (pack, expected) => {
    expect(effectiveVersion(pack)).toBe(expected);
  });
});
