import { describe, expect, it } from "vitest";
import { newCharacter } from "../model/studioMakers";
import { normalizeAssets } from "../model/characterRepair";
import type { Character } from "../model/studioTypes";
import { addExtractedAssets, extractionRows, parseIncrement, renameAsNew } from "./extractionRules";

const J = (v: unknown) => "好的，结果如下：\n```json\n" + JSON.stringify(v) + "\n```";
const char = (fields: Partial<Character>): Character => ({ ...newCharacter(), ...fields });

describe("extraction", () => {
  const library = () =>
    normalizeAssets({
      scenes: [{ name: "街", description: "" }],
      props: [{ name: "伞", description: "黑" }],
      characters: [
        char({
          id: "c1",
          name: "甲",
          role: "男主角",
          gender: "男",
          appearance: "高",
          personality: "倔",
        }),
        char({ id: "c2", name: "乙", description: "卖花" }),
      ],
    });

  it("lists only new names, the library characters ticked by need", () => {
    const data = extractionRows(
      J({
        scenes: [{ name: "街", desc: "湿" }, { name: "楼", description: "高" }, { name: "楼" }],
        props: [{ name: "伞" }, { name: "刀", desc: "" }],
        characters: [{ name: "甲" }, { name: "丙", role: "女配", desc: "短发" }, { name: "丁" }],
      }),
      library(),
    )!;
    expect(data.scenes.map((r) => [r.key, r.desc, r.checked])).toEqual([["s-楼", "高", true]]);
    expect(data.props.map((r) => r.key)).toEqual(["p-刀"]);
    expect(data.chars.map((r) => [r.key, r.checked, r.sub, r.isNew])).toEqual([
      ["c1", false, "档案已全", false],
      ["c2", true, "卖花", false],
      ["c-丙", true, "女配；短发", true],
      ["c-丁", true, "新人物", true],
    ]);
  });

  it("with nothing new and no library characters there is nothing to take in", () => {
    expect(
      extractionRows(
        J({ scenes: [], props: [{ name: "伞" }] }),
        normalizeAssets({ props: [{ name: "伞" }] }),
      ),
    ).toBeNull();
  });

  it.each([
    ["an inner fragment of a cut-off reply", { name: "楼", desc: "高" }],
    ["no list member", { scenes: "楼" }],
    ["a bare list", [{ name: "楼" }]],
  ])("extractionRows fails for %s", (_, reply) => {
    expect(() => extractionRows(J(reply), library())).toThrow("提取结果不完整");
  });

  it("addExtractedAssets adds new records and fills only empty fields", () => {
    const lib = library();
    const res = addExtractedAssets(lib, {
      scenes: [
        { key: "s-街", name: "街", desc: "湿", sub: "", checked: true },
        { key: "s-楼", name: "楼", desc: "高", sub: "", checked: true },
      ],
      props: [{ key: "p-伞", name: "伞", desc: "红", sub: "", checked: true }],
      chars: [
        {
          key: "c2",
          name: "乙",
          role: "女配",
          desc: "新描述",
          sub: "",
          checked: true,
          isNew: false,
        },
        {
          key: "c-丙",
          name: "丙",
          role: "女配",
          desc: "短发",
          sub: "",
          checked: true,
          isNew: true,
        },
      ],
    });
    expect(res.counts).toEqual({ scenes: 1, props: 0, chars: 1 });
    expect(res.assets.scenes.map((s) => [s.name, s.description, Array.isArray(s.angles)])).toEqual([
      ["街", "湿", true],
      ["楼", "高", true],
    ]);
    expect(res.assets.props.map((p) => p.description)).toEqual(["黑"]);
    expect(res.assets.characters.map((c) => [c.name, c.role, c.description])).toEqual([
      ["甲", "男主角", ""],
      ["乙", "女配", "卖花"],
      ["丙", "", "女配；短发"],
    ]);
    expect(lib.scenes).toHaveLength(1);
  });

  it("parseIncrement keeps names the library lacks; a reply without the list fails", () => {
    const lib = library().characters;
    expect(
      parseIncrement(
        J({ characters: [{ name: "甲" }, { name: " 戊 ", role: "群演", look: "瘦" }] }),
        lib,
      ),
    ).toEqual([{ name: "戊", role: "群演", look: "瘦", checked: true }]);
    expect(parseIncrement(J({ characters: [] }), lib)).toEqual([]);
    expect(() => parseIncrement(J({ name: "戊" }), lib)).toThrow("提取结果不完整");
  });

  it.each([
    ["甲", ["甲"], "甲（新）"],
    ["甲", ["甲", "甲（新）"], "甲（新2）"],
    ["甲", ["甲", "甲（新）", "甲（新2）"], "甲（新3）"],
  ])("renameAsNew %s beside %j", (name, taken, out) => {
    expect(renameAsNew(name, new Set(taken))).toBe(out);
  });
});
