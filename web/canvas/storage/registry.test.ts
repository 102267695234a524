import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  REGISTRY_KEY,
  loadRegistry,
  registryRefresh,
  registryRemove,
  registrySetActive,
  registryUpsert,
  type RegistryItem,
} from "./registry";

const item = (id: string, updatedAt = 5): RegistryItem => ({
  id,
  name: `项目${id}`,
  dir: `C:\\k\\${id}\\`,
  updatedAt,
});
const ids = () => loadRegistry().items.map((i) => i.id);
const seed = (n: number) => {
  for (let i = n; i >= 1; i--) registryUpsert(item(`p${i}`));
};

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("recent projects", () => {
  it.each<[string, () => void, string[], string | null]>([
    [
      "an upsert puts the project first, normalised, as the last active one",
      () => registryUpsert(item("a")),
      ["a"],
      "a",
    ],
    [
      "an upsert of a listed project moves it without a copy",
      () => (seed(3), registryUpsert(item("p3"))),
      ["p3", "p1", "p2"],
      "p3",
    ],
    [
      "21 projects keep the 20 most recent",
      () => (seed(20), registryUpsert(item("new"))),
      ["new", ...Array.from({ length: 19 }, (_, i) => `p${i + 1}`)],
      "new",
    ],
    [
      "a save refreshes the entry in place and leaves the last active one",
      () => (seed(3), registryRefresh(item("p2", 99))),
      ["p1", "p2", "p3"],
      "p1",
    ],
    [
      "a save of an unlisted project adds it last",
      () => (seed(2), registryRefresh(item("x"))),
      ["p1", "p2", "x"],
      "p1",
    ],
    [
      "removing the last active one makes the next first one active",
      () => (seed(3), registryRemove("p1")),
      ["p2", "p3"],
      "p2",
    ],
    [
      "removing the only one leaves none active",
      () => (registryUpsert(item("a")), registryRemove("a")),
      [],
      null,
    ],
    [
      "set active changes nothing else",
      () => (seed(2), registrySetActive("p2")),
      ["p1", "p2"],
      "p2",
    ],
  ])("%s", (_name, act, list, active) => {
    act();
    expect(ids()).toEqual(list);
    expect(loadRegistry().lastActiveId).toBe(active);
  });

  it("stores the folder with / separators and a time for a project without one", () => {
    vi.spyOn(Date, "now").mockReturnValue(777);
    registryUpsert({ ...item("a"), updatedAt: 0 });
    expect(loadRegistry().items[0]).toEqual({
      id: "a",
      name: "项目a",
      dir: "C:/k/a",
      updatedAt: 777,
    });
    registryRefresh(item("a", 9));
    expect(loadRegistry().items[0].updatedAt).toBe(9);
  });

  it("never drops a project loaded in the page for the cap", () => {
    seed(20);
    registryUpsert(item("new"), ["p20", "p19"]);
    expect(ids()).toHaveLength(20);
    expect(ids().slice(-3)).toEqual(["p17", "p19", "p20"]);
  });

  it.each([
    ["damaged text", "{"],
    ["no items list", '{"items": 5}'],
    ["not an object", "[1]"],
  ])("answers an empty registry for %s", (_name, text) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    localStorage.setItem(REGISTRY_KEY, text);
    expect(loadRegistry()).toEqual({ lastActiveId: null, items: [] });
  });

  it("logs a failed write and goes on", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(() => registryUpsert(item("a"))).not.toThrow();
    expect(error).toHaveBeenCalledWith("[storage] 注册表写入失败", expect.any(Error));
  });
});
