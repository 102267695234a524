import { describe, expect, it } from "vitest";
import { saveHint } from "./TopBarFormat";

describe("the save indicator", () => {
  it.each([
    ["saving", null, { text: "保存中…", hidden: false }],
    ["error", Date.UTC(2026, 0, 1), { text: "保存失败", hidden: false }],
    // a project not yet written this session shows no time at all
    ["saved", null, { text: "已保存", hidden: true }],
  ] as const)("%s with %s", (state, at, want) => {
    expect(saveHint(state, at)).toEqual(want);
  });

  it("names the time of the last save", () => {
    expect(saveHint("saved", Date.now()).text).toMatch(/^已保存 \d\d:\d\d$/);
  });
});
