import { afterEach, describe, expect, it, vi } from "vitest";
import {
  AI_JSON_TEXTS,
  aiJsonWork,
  aiMember,
  parseAiJson,
  READ_LIMIT,
  withMember,
} from "./parseAiJson";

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
    [
      "an answer cut off mid-list after a small example of its format",
      '格式示例：{"shots": [{"desc": "示例"}]}\n正式结果：\n{"shots": [{"desc": "林夏推门进屋，雨水顺着伞沿滴落"}, {"desc": "周野抬头',
    ],
    [
      "an answer cut off after an example with an empty list",
      '示例：{"shots": []}\n{"shots": [{"desc": "林夏推门进屋"}, {"desc": "周野',
    ],
  ])("fails as incomplete on %s, never yielding the fragment", (_, reply) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(() => parseAiJson(reply)).toThrow("AI 回复不完整");
    expect(() => parseAiJson(reply, withMember("shots"))).toThrow("AI 回复不完整");
  });

  it.each<[string, string, unknown]>([
    [
      "a whole answer after an example",
      '示例：{"shots": [{"desc": "示例"}]}\n{"shots": [{"desc": "林夏推门进屋"}, {"desc": "周野抬头"}]}',
      { shots: [{ desc: "林夏推门进屋" }, { desc: "周野抬头" }] },
    ],
    [
      "a whole answer with a short open bracket in the prose after it",
      '{"shots": [{"desc": "林夏推门进屋"}]}\n需要更多镜头请回复 [',
      { shots: [{ desc: "林夏推门进屋" }] },
    ],
  ])("reads %s", (_, reply, value) => {
    expect(parseAiJson(reply, withMember("shots"))).toEqual(value);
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

describe("parseAiJson with brackets in the prose", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[string, string, unknown]>([
    [
      "a half-open range before the object",
      '按 [5, 10) 秒切分：{"shots": [{"no": 1}]}',
      { shots: [{ no: 1 }] },
    ],
    ["a quoted opener before the object", '以 "{" 开头的回复：{"a": 1}', { a: 1 }],
    ["an opener left open in prose", '列表见下 [ 然后 {"scenes": [1]}', { scenes: [1] }],
    ["a brace pair of prose around the object", '注意 { 不要省略 {"a": 1} 这里 }', { a: 1 }],
    [
      "an object after a quoted list opener and a stray backslash",
      '他写 "[\\" 完 {"a": [2]}',
      { a: [2] },
    ],
    [
      "the object in a fence after an open bracket",
      '【说明 [待定\n```json\n{"a": 1}\n```',
      { a: 1 },
    ],
  ])("reads %s", (_, reply, expected) => {
    expect(parseAiJson(reply)).toEqual(expected);
  });

  it("with the kind the feature expects, takes that value over a longer one", () => {
    const reply =
      '摘要 {"summary": "很长很长很长很长很长的摘要文字"}，剧本：{"scenes": [{"no": 1}]}';
    expect(parseAiJson(reply)).toEqual({ summary: "很长很长很长很长很长的摘要文字" });
    expect(parseAiJson(reply, withMember("scenes"))).toEqual({ scenes: [{ no: 1 }] });
    // Nothing of the kind: the longest value stands, and the feature says what is missing.
    expect(parseAiJson('{"a": 1}', withMember("scenes"))).toEqual({ a: 1 });
  });

  it("still fails as incomplete when the cut-off object comes after prose with an open bracket", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(() => parseAiJson('按 [5, 10) 秒：{"shots": [{"no": 1}, {"no": 2')).toThrow(
      "AI 回复不完整",
    );
  });
});

describe("parseAiJson's work", () => {
  afterEach(() => vi.restoreAllMocks());

  // The work (characters scanned and handed to JSON.parse) is a bounded multiple of the length,
  // whatever the nesting: before, balanced brackets of 80 kB took 22 s of the page's thread.
  const BOUND = 8;
  it.each<[string, string]>([
    ["balanced braces", "{".repeat(40_000) + "}".repeat(40_000)],
    ["nested objects that are not JSON", '{"a":'.repeat(48_000) + "x" + "}".repeat(48_000)],
    ["nested lists in prose", "答：" + "[".repeat(60_000) + "1" + "]".repeat(59_999)],
    ["quoted openers", `[${'"{[",'.repeat(40_000)} 1,]`],
    ["prose quotes and brackets", '好 "{[ \\" ] {"a": [1, {"b": "}"}]} '.repeat(8_000)],
  ])("%s", (_, reply) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      parseAiJson(reply);
    } catch (error) {
      expect([AI_JSON_TEXTS.invalid, AI_JSON_TEXTS.incomplete]).toContain((error as Error).message);
    }
    expect(aiJsonWork()).toBeLessThanOrEqual(BOUND * reply.length);
  });

  it("reads a long reply that is JSON as a whole, as a stored preview of a long storyboard is", () => {
    const shots = Array.from({ length: 4000 }, (_, i) => ({
      no: i + 1,
      desc: "雨夜 {克制} [远景]".repeat(10),
    }));
    const reply = JSON.stringify({ shots });
    expect(reply.length).toBeGreaterThan(READ_LIMIT);
    expect(parseAiJson(reply).shots).toHaveLength(4000);
  });

  it("refuses a reply over the read limit without reading it", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const reply = `好的 ${JSON.stringify({ shots: [{ desc: "长".repeat(READ_LIMIT) }] })}`;
    expect(() => parseAiJson(reply)).toThrow(AI_JSON_TEXTS.invalid);
    expect(aiJsonWork()).toBe(0);
  });
});
