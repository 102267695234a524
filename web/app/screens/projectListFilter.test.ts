// @vitest-environment node
import { describe, expect, it } from "vitest";
import { makeCanvas, makeNode, makeProject, type Project } from "../../canvas/model/records";
import {
  cardDates,
  filterProjects,
  projectCover,
  shortDate,
  type ListQuery,
} from "./projectListFilter";

const DAY = 24 * 60 * 60 * 1000;
// Local noon of 2026-06-15, so the day ends of the custom range are far from it.
const NOW = new Date(2026, 5, 15, 12, 0, 0).getTime();

function project(name: string, updatedDaysAgo: number, createdDaysAgo?: number): Project {
  return {
    ...makeProject(name),
    updatedAt: NOW - updatedDaysAgo * DAY,
    createdAt: createdDaysAgo === undefined ? (undefined as never) : NOW - createdDaysAgo * DAY,
  };
}

const LIST = [
  project("Alpha 月光", 1, 100),
  project("beta", 10, 11),
  project("Gamma", 40, 41),
  project("delta 月光", 100, 2),
  project("old", 400),
];
const names = (q: Partial<ListQuery>) =>
  filterProjects(
    LIST,
    { filter: "all", start: "", end: "", search: "", sort: "updatedAt", ...q },
    NOW,
  ).map((p) => p.name);

describe("project list filter, search and sort", () => {
  it.each<[string, Partial<ListQuery>, string[]]>([
    ["all, newest change first", {}, ["Alpha 月光", "beta", "Gamma", "delta 月光", "old"]],
    ["last week", { filter: "week" }, ["Alpha 月光"]],
    ["last month", { filter: "month" }, ["Alpha 月光", "beta"]],
    ["last three months", { filter: "3month" }, ["Alpha 月光", "beta", "Gamma"]],
    ["search ignores case and blanks around", { search: "  ALPHA " }, ["Alpha 月光"]],
    ["search in Chinese", { search: "月光" }, ["Alpha 月光", "delta 月光"]],
    ["search with a filter", { filter: "3month", search: "a" }, ["Alpha 月光", "beta", "Gamma"]],
    // Without createdAt a project counts with its updatedAt.
    ["by creation", { sort: "createdAt" }, ["delta 月光", "beta", "Gamma", "Alpha 月光", "old"]],
    ["nothing matches", { search: "zzz" }, []],
  ])("%s", (_name, q, expected) => expect(names(q)).toEqual(expected));

  it.each<[string, string, string, string[]]>([
    // 10 days ago is 2026-06-05; a range whose end is empty keeps all from the start on.
    ["start only", "2026-06-05", "", ["Alpha 月光", "beta"]],
    ["end only: the whole end day is in", "", "2026-06-05", ["beta", "Gamma", "delta 月光", "old"]],
    ["both ends on one day", "2026-06-05", "2026-06-05", ["beta"]],
    ["the day after misses it", "2026-06-06", "2026-06-13", []],
    ["both open", "", "", ["Alpha 月光", "beta", "Gamma", "delta 月光", "old"]],
  ])("custom range: %s", (_name, start, end, expected) =>
    expect(names({ filter: "custom", start, end })).toEqual(expected),
  );
});

describe("project cover", () => {
  const withOutputs = (...canvases: [string, unknown][][]) => {
    const p = makeProject("p");
    return {
      ...p,
      canvases: canvases.map((nodes) => ({
        ...makeCanvas("c"),
        nodes: nodes.map(
          ([type, output]) => ({ ...makeNode(type as never, { x: 0, y: 0 }), output }) as never,
        ),
      })),
    } as Project;
  };

  it.each<[string, Project, unknown]>([
    ["no canvases with media", withOutputs([["text", "hello"]]), null],
    [
      "the last image or video of the last canvas that has one",
      withOutputs(
        [["image", "a.png"]],
        [
          ["video", "b.mp4"],
          ["image", null],
          ["audio", "c.mp3"],
        ],
        [["text", "t"]],
      ),
      { path: "b.mp4", type: "video" },
    ],
    [
      "the first entry of a list",
      withOutputs([["image", ["x.png", "y.png"]]]),
      { path: "x.png", type: "image" },
    ],
    [
      "an empty output is skipped",
      withOutputs([
        ["image", "a.png"],
        ["image", ""],
      ]),
      { path: "a.png", type: "image" },
    ],
  ])("%s", (_name, p, cover) => expect(projectCover(p)).toEqual(cover));
});

describe("card texts", () => {
  it("shows month/day without zeros and a two-digit save time; no creation date uses the save time", () => {
    const saved = new Date(2026, 2, 5, 9, 7).getTime();
    expect(cardDates({ createdAt: new Date(2026, 0, 2).getTime(), updatedAt: saved })).toEqual({
      created: "1/2",
      saved: "09:07",
    });
    expect(cardDates({ createdAt: undefined as never, updatedAt: saved })).toEqual({
      created: "3/5",
      saved: "09:07",
    });
  });

  it.each([
    ["2026-06-05", "26-06-05"],
    ["", ""],
  ])("the date field shows %j as %j", (value, shown) => expect(shortDate(value)).toBe(shown));
});
