import { describe, expect, it } from "vitest";
import { activeProjectDir, shownProjectDir } from "./canvasChange";
import type { AppState } from "./storeTypes";

const state = (over: Partial<AppState>) =>
  ({ activeProjectId: null, projectDirs: {}, viewOnlyProjects: {}, ...over }) as AppState;

describe("the folder a project's pictures are read from", () => {
  it.each<[string, Partial<AppState>, string | undefined, string | undefined]>([
    ["a project of its own", { activeProjectId: "p", projectDirs: { p: "/k/p" } }, "/k/p", "/k/p"],
    [
      "a version opened to look at: its project's pictures, and nothing to write to",
      { activeProjectId: "copy", projectDirs: { p: "/k/p" }, viewOnlyProjects: { copy: "p" } },
      "/k/p",
      undefined,
    ],
    ["none on screen", { projectDirs: { p: "/k/p" } }, undefined, undefined],
  ])("%s", (_, over, shown, written) => {
    expect([shownProjectDir(state(over)), activeProjectDir(state(over))]).toEqual([shown, written]);
  });
});
