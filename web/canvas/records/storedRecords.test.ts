import { afterEach, describe, expect, it, vi } from "vitest";
import { loadJSON, saveJSON } from "./jsonStore";
import { isValidStoredState } from "./storedState";

const node = { id: "n1", type: "text", position: { x: 1, y: 2 } };
const canvas = (over: object = {}) => ({ id: "c1", nodes: [node], ...over });
const project = (over: object = {}) => ({
  id: "p1",
  activeCanvasId: "c1",
  canvases: [canvas()],
  ...over,
});

describe("isValidStoredState", () => {
  it.each([
    ["a project whose active canvas exists", { projects: [project()] }, true],
    ["no projects", { projects: [] }, false],
    ["a project without canvases", { projects: [project({ canvases: [] })] }, false],
    [
      "an active canvas id that names no canvas",
      { projects: [project({ activeCanvasId: "c9" })] },
      false,
    ],
    [
      "no active canvas id and a canvas without id",
      { projects: [project({ activeCanvasId: undefined, canvases: [canvas({ id: undefined })] })] },
      false,
    ],
    [
      "a node at a position that is not finite",
      {
        projects: [
          project({
            canvases: [canvas({ nodes: [{ ...node, position: { x: Infinity, y: 0 } }] })],
          }),
        ],
      },
      false,
    ],
    [
      "a node of an unknown type",
      { projects: [project({ canvases: [canvas({ nodes: [{ ...node, type: "nope" }] })] })] },
      false,
    ],
  ])("%s", (_name, value, valid) => {
    expect(isValidStoredState(value)).toBe(valid);
  });
});

describe("saveJSON / loadJSON", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it("round-trips a value and answers null for an absent or empty key", () => {
    expect(saveJSON("k", { a: [1, "二"] })).toBe(true);
    expect(loadJSON("k")).toEqual({ a: [1, "二"] });
    expect(loadJSON("absent")).toBeNull();
    localStorage.setItem("empty", "");
    expect(loadJSON("empty")).toBeNull();
  });

  it("reports a refused write and an unreadable value on the console", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(saveJSON("k", { a: 1 })).toBe(false);
    vi.mocked(Storage.prototype.setItem).mockRestore();
    localStorage.setItem("bad", "{not json");
    expect(loadJSON("bad")).toBeNull();
    expect(errors.mock.calls.map((c) => c[0])).toEqual(["保存失败", "加载失败"]);
  });
});
