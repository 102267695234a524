import { afterEach, describe, expect, it } from "vitest";
import { readJSON, readText, writeText } from "./storage";
import { getCloseAction } from "./closeFlow";
import { isLogEnabled } from "./logging/logStore";
import { readOverrides } from "./shortcuts/shortcutStore";
import { createAppState } from "../canvas/model/appStore";

const proto = Object.getPrototypeOf(localStorage);
const original = { getItem: proto.getItem, setItem: proto.setItem };

function breakStorage() {
  proto.getItem = () => {
    throw new Error("SecurityError");
  };
  proto.setItem = () => {
    throw new Error("QuotaExceededError");
  };
}

afterEach(() => {
  proto.getItem = original.getItem;
  proto.setItem = original.setItem;
  localStorage.clear();
});

describe("storage guards", () => {
  it("a throwing storage reads as missing and ignores writes", () => {
    breakStorage();
    expect(readText("k")).toBeNull();
    expect(writeText("k", "v")).toBe(false);
    expect(readJSON("k", { d: 1 })).toEqual({ d: 1 });
  });

  it.each([
    ["close action", () => getCloseAction(), "exit"],
    ["log switch", () => isLogEnabled(), true],
    ["shortcut overrides", () => readOverrides(), {}],
  ])("%s falls back to its default when storage throws", (_n, read, fallback) => {
    breakStorage();
    expect(read()).toEqual(fallback);
  });

  it.each([
    ["not JSON", "{oops"],
    ["no projects", '{"projects":[]}'],
    [
      "active canvas missing",
      '{"projects":[{"id":"p","canvases":[{"id":"c","nodes":[]}],"activeCanvasId":"x"}]}',
    ],
    [
      "a node at a non-finite position",
      '{"projects":[{"id":"p","canvases":[{"id":"c","nodes":[{"id":"n","type":"image","position":{"x":null,"y":0}}]}],"activeCanvasId":"c"}]}',
    ],
  ])("a browser-mode record with %s starts with one fresh project", (_n, text) => {
    localStorage.setItem("qelvanto:v4", text);
    const s = createAppState();
    expect(s.projects).toHaveLength(1);
    expect(s.projects[0].name).toBe("未命名项目");
    expect(s.activeProjectId).toBe(s.projects[0].id);
    expect(s.storageMode).toBe("local");
    expect(s.storageReady).toBe(true);
  });

  it("a valid record loads, with dangling group ids cleared", () => {
    localStorage.setItem(
      "qelvanto:v4",
      JSON.stringify({
        activeProjectId: "p",
        projects: [
          {
            id: "p",
            name: "Mine",
            activeCanvasId: "c",
            canvases: [
              {
                id: "c",
                nodes: [{ id: "n", type: "text", position: { x: 1, y: 2 }, groupId: "gone" }],
              },
            ],
          },
        ],
      }),
    );
    const s = createAppState();
    expect(s.projects[0].name).toBe("Mine");
    expect(s.projects[0].canvases[0].nodes[0].groupId).toBeNull();
    expect(s.projects[0].canvases[0].viewport).toEqual({ x: 0, y: 0, zoom: 1 });
  });
});
