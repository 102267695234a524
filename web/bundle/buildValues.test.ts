import { describe, expect, it } from "vitest";
import { composeBuildValues, parseStampFile } from "./buildValues";

describe("build values come from the source", () => {
  it("SOURCE_DATE_EPOCH sets the time; the commit gives the tag", () => {
    expect(composeBuildValues("1798170000", { epoch: 1, tag: "c5b88a1" })).toEqual({
      buildTime: "2026-12-25T03:40:00Z",
      buildNumber: "20261225-c5b88a1",
    });
  });

  it("without SOURCE_DATE_EPOCH the commit's own time is used", () => {
    expect(composeBuildValues(undefined, { epoch: 1700000000, tag: "abcdef0" })).toEqual({
      buildTime: "2023-11-14T22:13:20Z",
      buildNumber: "20231114-abcdef0",
    });
    expect(composeBuildValues("", { epoch: 0 }).buildNumber).toBe("19700101-local");
  });

  it.each(["soon", "-5", "1.5", " 17"])(
    "a malformed SOURCE_DATE_EPOCH %j stops the build",
    (bad) => {
      expect(() => composeBuildValues(bad, { epoch: 1, tag: "abcdef0" })).toThrow(
        /SOURCE_DATE_EPOCH/,
      );
    },
  );

  it("with nothing to read the time from, the build stops and says what to do", () => {
    expect(() => composeBuildValues(undefined, {})).toThrow(/set SOURCE_DATE_EPOCH/);
  });

  it.each([
    ["1766620800 c5b88a1\n", { epoch: 1766620800, tag: "c5b88a1" }],
    ["1766620800 c5b88a1f00d\n", { epoch: 1766620800, tag: "c5b88a1" }],
    ["$Format:%ct %h$\n", {}],
    ["", {}],
  ])("the stamp file %j", (text, stamp) => expect(parseStampFile(text)).toEqual(stamp));
});
