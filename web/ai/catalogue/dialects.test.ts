// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  checkRefs,
  isDialect,
  orderRefs,
  pickDialect,
  translateRefs,
  untranslateRefs,
} from "./dialects";

const twoImagesOneAudio = orderRefs(["a.png", "", "b.png"], [], ["c.mp3"]);
const mixed = orderRefs(["a.png"], ["v.mp4"], ["c.mp3"]);
const D = { image: "图{n}", audio: "音频{n}" };

describe("orderRefs", () => {
  it("numbers across kinds in the order image, video, audio, text, skipping empty entries", () => {
    expect(twoImagesOneAudio).toEqual([
      { kind: "image", n: 1, perType: 1 },
      { kind: "image", n: 2, perType: 2 },
      { kind: "audio", n: 3, perType: 1 },
    ]);
    expect(orderRefs([], [null], [], ["t"])).toEqual([{ kind: "text", n: 1, perType: 1 }]);
  });
});

describe("dialects", () => {
  it.each([
    [{ image: "图{n}" }, true],
    [{ image: "图", video: 3 }, false],
    [["{n}"], false],
    [null, false],
  ])("isDialect(%j) is %s", (value, expected) => {
    expect(isDialect(value)).toBe(expected);
  });

  it("a plug-in's dialect wins over the model's own; an invalid one is ignored", () => {
    expect(pickDialect({ image: "[image{n}]" }, D)).toEqual({ image: "[image{n}]" });
    expect(pickDialect({ image: "none" }, D)).toBe(D);
    expect(pickDialect(undefined, "x")).toBeNull();
  });
});

describe("checkRefs and translateRefs", () => {
  it.each<[string, string, typeof mixed, Record<string, string>, string[], string]>([
    ["translates per kind", "@1 和 @3", twoImagesOneAudio, D, [], "图1 和 音频1"],
    [
      "a missing reference",
      "@4",
      mixed,
      D,
      ["提示词引用了 @4，但参考素材只有 3 个，请检查引用或补充素材"],
      "@4",
    ],
    ["a kind without template", "@2", mixed, D, ["该模型不支持引用视频"], "@2"],
    [
      "the same bad mark once",
      "@5 @5",
      mixed,
      D,
      ["提示词引用了 @5，但参考素材只有 3 个，请检查引用或补充素材"],
      "@5 @5",
    ],
    [
      "@123 reads as @12 then 3",
      "@123",
      mixed,
      D,
      ["提示词引用了 @12，但参考素材只有 3 个，请检查引用或补充素材"],
      "@123",
    ],
    ["at signs before letters are text", "mail@home", mixed, D, [], "mail@home"],
    ["regex characters in templates", "@1", mixed, { image: "[image{n}]" }, [], "[image1]"],
  ])("%s", (_n, prompt, refs, dialect, errors, text) => {
    expect(translateRefs(prompt, refs, dialect)).toEqual({ text, errors });
    expect(checkRefs(prompt, refs, dialect)).toEqual(errors);
  });

  it("a dialect mark in the prompt that names no reference", () => {
    expect(checkRefs("图3 和 @1", twoImagesOneAudio, D)).toEqual([
      "方言标记 图3 无法对应参考素材，请检查",
    ]);
  });
});

describe("untranslateRefs", () => {
  it("turns dialect marks back into overall numbers, keeping and listing the unmapped ones", () => {
    expect(untranslateRefs("图2 配 音频1", twoImagesOneAudio, D)).toEqual({
      text: "@2 配 @3",
      unmapped: [],
    });
    expect(untranslateRefs("图2 图2", orderRefs(["a"]), D)).toEqual({
      text: "图2 图2",
      unmapped: ["图2"],
    });
    expect(untranslateRefs("图1", mixed, null)).toEqual({ text: "图1", unmapped: [] });
  });
});
