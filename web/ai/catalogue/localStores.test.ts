import { beforeEach, describe, expect, it } from "vitest";
import {
  prunePoolEntries,
  readAutoPoolOff,
  readPool,
  togglePoolEntry,
  writeAutoPoolOff,
  writePool,
} from "./instancePool";
import {
  addLocalWorkflow,
  leadingWord,
  listLocalWorkflows,
  removeLocalWorkflow,
} from "./localWorkflows";

const inst = (providerId: string, instanceId: string, baseUrl = `http://${instanceId}:8188`) => ({
  providerId,
  instanceId,
  name: instanceId,
  baseUrl,
});

beforeEach(() => localStorage.clear());

describe("instance pool", () => {
  it("reads the older single-object form as one entry and stores it back as a list", () => {
    localStorage.setItem("varneActiveInstance", JSON.stringify(inst("xinggongyun", "a")));
    expect(readPool()).toEqual([inst("xinggongyun", "a")]);
    expect(JSON.parse(localStorage.getItem("varneActiveInstance")!)).toEqual([
      inst("xinggongyun", "a"),
    ]);
  });

  it.each([
    ["an object without address", JSON.stringify({ providerId: "x" })],
    ["broken JSON", "{oops"],
    ["a number", "3"],
  ])("reads %s as empty", (_n, value) => {
    localStorage.setItem("varneActiveInstance", value);
    expect(readPool()).toEqual([]);
  });

  it("toggles, prunes one provider's entries and keeps only entries with an address", () => {
    writePool([inst("xinggongyun", "a"), { ...inst("x", "b"), baseUrl: "" }]);
    expect(readPool()).toEqual([inst("xinggongyun", "a")]);
    expect(togglePoolEntry(inst("autodl-cloud", "c"))).toHaveLength(2);
    expect(togglePoolEntry({ ...inst("xinggongyun", "a"), name: "renamed" })).toEqual([
      inst("autodl-cloud", "c"),
    ]);
    togglePoolEntry(inst("xinggongyun", "d"));
    togglePoolEntry(inst("xinggongyun", "e"));
    expect(prunePoolEntries("xinggongyun", ["e"]).map((e) => e.instanceId)).toEqual(["c", "e"]);
    writeAutoPoolOff(["xinggongyun:a", 3 as unknown as string]);
    expect(readAutoPoolOff()).toEqual(["xinggongyun:a"]);
  });
});

describe("imported workflows", () => {
  it.each([
    ["MiniMax-H3_v2 视频", "MiniMax-H3_v2"],
    ["  flux dev", "flux"],
    ["图生视频-快", "图生视频-快"],
    ["-bad", ""],
    ["a--b", "a"],
  ])("the group of %j is %j", (name, group) => {
    expect(leadingWord(name)).toBe(group);
  });

  it("adding a workflow of an existing name replaces it with a new id", () => {
    const api = { "1": { class_type: "X", inputs: {} } };
    const first = addLocalWorkflow({ name: "flux dev", api });
    const other = addLocalWorkflow({ name: "wan", api });
    const again = addLocalWorkflow({ name: "flux dev", api });
    expect(again.id).not.toBe(first.id);
    expect(listLocalWorkflows().map((w) => w.id)).toEqual([other.id, again.id]);
    removeLocalWorkflow(other.id);
    expect(listLocalWorkflows().map((w) => w.name)).toEqual(["flux dev"]);
    localStorage.setItem("varneLocalWorkflows", JSON.stringify([{ id: "x", name: "n" }, 5]));
    expect(listLocalWorkflows()).toEqual([]);
  });
});
