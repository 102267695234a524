import { describe, expect, it } from "vitest";
import { loadCanvas, node } from "../../tests/support/canvasFixture";
import { isValidConnection } from "./paneHandlers";

const conn = (source: string, target: string) => ({
  source,
  target,
  sourceHandle: "out",
  targetHandle: "in",
});

describe("the connection check while dragging", () => {
  it("finds both ends on the open canvas and checks their media types by the table", () => {
    loadCanvas({ nodes: [node("image", "i"), node("audio", "a")] });
    expect(isValidConnection(conn("i", "a"))).toBe(false);
    expect(isValidConnection(conn("a", "a"))).toBe(true);
    // An end that is not on the canvas has no media type, and unknown types always pass.
    expect(isValidConnection(conn("i", "gone"))).toBe(true);
  });
});
