import { afterEach, describe, expect, it, vi } from "vitest";
import { aiMember, parseAiJson } from "./parseAiJson";

describe("parseAiJson", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[string, string, unknown]>([
    ["a fenced block with a language word", '```json\n{"a": 1}\n```', { a: 1 }],
    ["a fence without a language word", "```\n[1, 2]\n```  ", [1, 2]],
    [
      "prose around a flat object and a longer nested one",
      '先看 {"x": 1}，再看 {"outline": {"text": "长"}, "cast": [1]} 完',
      { outline: { text: "长" }, cast: [1] },
    ],
    [
      "a JSON text holding an encoded object",
      JSON.stringify(JSON.stringify({ a: [1] })),
      { a: [1] },
    ],
    [
      "braces inside a quoted value",
      '答：{"t": "a}b{c", "n": "\\"}"} 结束',
      { t: "a}b{c", n: '"}' },
    ],
    ["a list in prose", '结果：[1, {"a": 2}] 完毕', [1, { a: 2 }]],
    ["an object after unbalanced closers", '好的]} 这里 {"a": 1}', { a: 1 }],
  ])("%s", (_, reply, expected) => {
    expect(parseAiJson(reply)).toEqual(expected);
  });

  it.each<[string, string]>([
    ["only a number", "42"],
    ["only prose", "抱歉，我无法完成。"],
    ["null", "null"],
    ["a span that is not JSON", "这是 {不是 json} 的内容"],
  ])("fails on %s", (_, reply) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(() => parseAiJson(reply)).toThrow("AI 返回的内容不是合法 JSON");
    expect(warn).toHaveBeenCalledWith("[studio] AI 返回无法解析为 JSON：", reply.slice(0, 300));
  });

  it.each<[string, string]>([
    [
      "an object cut off with a complete inner object",
      '{"characters": [{"name": "甲"}, {"name": "乙"',
    ],
    ["a list cut off", '[{"name": "甲"}, {"name": "乙"}, {"na'],
    ["a fenced object cut off in prose", '好的：\n```json\n{"scenes": [{"name": "庙"}], "more": ['],
  ])("fails as incomplete on %s, never yielding the fragment", (_, reply) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(() => parseAiJson(reply)).toThrow("AI 回复不完整");
  });

  it("aiMember takes the expected top-level member, and a bare list only where allowed", () => {
    expect(aiMember({ scenes: [1] }, "scenes")).toEqual([1]);
    expect(aiMember({ name: "庙" }, "scenes")).toBeNull();
    expect(aiMember([1], "scenes")).toBeNull();
    expect(aiMember([1], "scenes", true)).toEqual([1]);
  });
});

describe("parseAiJson on large replies", () => {
  afterEach(() => vi.restoreAllMocks());

  it("a reply full of quoted brackets that holds no JSON fails without scanning from each of them", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const reply = `[${'"{[",'.repeat(20000)} 1,]`;
    // A scan from each of the 40,000 quoted openers would run past the test's time limit.
    expect(() => parseAiJson(reply)).toThrow("AI 返回的内容不是合法 JSON");
  });

  it("still finds an object whose only opener sits in quoted prose", () => {
    expect(parseAiJson('他说"{"a": 1}')).toEqual({ a: 1 });
  });
});
