import { describe, expect, it } from "vitest";
import { colourInputValue } from "./colourValue";

describe("a colour input's value", () => {
  it.each([
    ["#1a2B3c", "#1a2B3c"],
    ["#fff", "#000000"],
    ["red", "#000000"],
    ["#1a2b3c4d", "#000000"],
    ["", "#000000"],
    [null, "#000000"],
  ])("%s shows %s", (value, shown) => {
    expect(colourInputValue(value, "#000000")).toBe(shown);
  });
});
