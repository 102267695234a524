import { describe, expect, it } from "vitest";
import { EDITOR_TEXTS as T } from "./assetTexts";

const none = { scriptHits: 0, episodes: [], shots: 0, voices: 0, otherHits: 0 };

describe("the rename question names only what will change", () => {
  it.each([
    ["nothing", {}, "没有其他地方需要改"],
    ["scripts only", { scriptHits: 3, episodes: [1, 4] }, "将修改：剧本 3 处（第 1、4 集）"],
    ["shots only", { shots: 2 }, "将修改：分镜 2 个镜头"],
    ["voices only", { voices: 1 }, "将修改：音色 1 个"],
    ["other texts only (before any script)", { otherHits: 5 }, "将修改：大纲与画布等其他文字 5 处"],
    [
      "every part",
      { scriptHits: 2, episodes: [1, 2], shots: 1, voices: 1, otherHits: 4 },
      "将修改：剧本 2 处（第 1、2 集）、分镜 1 个镜头、音色 1 个、大纲与画布等其他文字 4 处",
    ],
  ])("%s", (_, counts, text) => {
    expect(T.renameChanges({ ...none, ...counts })).toBe(text);
  });

  it("says what a carried rename changed, and nothing it did not", () => {
    expect(T.renameCarried({ ...none, scriptHits: 2, episodes: [1], voices: 1 })).toMatch(
      /^改名已同步：剧本 2 处、音色 1 个。\n/,
    );
    expect(T.renameCarried(none)).toMatch(/^改名已同步：没有其他地方需要改。/);
  });
});
