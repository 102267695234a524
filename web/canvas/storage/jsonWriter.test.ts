import { describe, expect, it } from "vitest";
import { indentedJson } from "./jsonWriter";

type Dict = Record<string, unknown>;

const same = (record: Dict, kept = ["studio"]) =>
  expect(indentedJson(record, kept)).toBe(JSON.stringify(record, null, 2));

const shot = (i: number, extra: Dict = {}) => ({
  id: `s${i}`,
  index: i,
  description: "林夏站在灯塔下，雨水顺着伞沿落下。".repeat(3),
  cast: ["林夏", "阿青"],
  utterances: [{ kind: "line", speakerId: null, speaker: "林夏", text: "你来了。" }],
  fields: { camera: "缓推" },
  versions: [],
  costume: {},
  ...extra,
});

const withProto = JSON.parse('{"__proto__": {"x": 1}, "a": [1]}') as Dict;
const bare = Object.assign(Object.create(null) as Dict, { b: 2, a: { c: [] } });
const sparse = [1, , 3];

describe("the project file's indented text", () => {
  it.each<[string, unknown]>([
    ["empty objects and arrays, nested", { a: {}, b: [], c: [[], {}, [[]], [{}]], d: { e: {} } }],
    ["numbers", [0, -0, 1, -1.5, 1e21, 1e-7, 5e-324, 2 ** 53, Number.MAX_VALUE, NaN, Infinity]],
    ["texts needing escapes", ['"', "\\", "\n\r\t\b\f", "\u0000\u001f\u007f", "\u2028\u2029", "/"]],
    ["unicode and lone surrogates", ["灯塔", "🎨 emoji", "\ud800", "a\udc00b", "é", "\ufeff"]],
    ["keys needing escapes", { 'a"b': 1, "c\\d": 2, "\n": 3, "": 4, 灯: 5, "🎨": 6 }],
    ["integer keys, which come first", { b: 1, 2: "two", 1: "one", a: 0, "-1": 7, "01": 8 }],
    [
      "left-out values",
      {
        u: undefined,
        f: () => 1,
        s: Symbol("x"),
        keep: 1,
        list: [undefined, () => 1, Symbol("y")],
      },
    ],
    ["an object of left-out values only", { a: { u: undefined }, b: [{ f: () => 1 }] }],
    ["booleans and null", [true, false, null, { t: true, n: null }]],
    ["a sparse list", sparse],
    ["deep nesting", { a: [[[[{ b: [[{ c: "深" }]] }]]]] }],
    [
      "dates, boxed values and toJSON",
      [
        new Date(0),
        new String("s"),
        new Number(3),
        new Boolean(false),
        { toJSON: () => ({ x: [1, { y: 2 }] }) },
      ],
    ],
    [
      "toJSON given its key",
      { k: { toJSON: (key: string) => `key ${key}` }, l: [{ toJSON: (key: string) => [key] }] },
    ],
    [
      "class instances and maps",
      [
        new Map([[1, 2]]),
        new Set([1]),
        new (class {
          a = 1;
          b = [2];
        })(),
      ],
    ],
    ["an own __proto__ key", withProto],
    ["an object without prototype", bare],
    ["a bare value", "只是一段文字"],
    ["a bare number", -0],
    ["undefined", undefined],
  ])("matches JSON.stringify for %s, kept or not", (_, value) => {
    same({ studio: value, other: value });
    same({ studio: { inner: value, list: [value, { v: value }] } });
    same({ other: value }, []);
  });

  it("stays right across edits that replace records, and for one object at two depths", () => {
    const shared = { tag: "共享", list: [1, { x: -0 }] };
    const shots = Array.from({ length: 40 }, (_, i) => shot(i + 1, i === 3 ? { tag: shared } : {}));
    let studio: Dict = { episodes: [{ id: "e1", title: "第 1 集" }], shots, shared, empty: [] };
    const record = () => ({ schemaVersion: 1, id: "p", studio, canvases: [{ id: "c" }] });
    same(record());
    // A one-field edit: a new shot and a new list around the unchanged others.
    studio = {
      ...studio,
      shots: shots.map((s, i) => (i === 7 ? { ...s, description: "改过" } : s)),
    };
    same(record());
    // Removed, added, reordered, an emptied member.
    const next = (studio.shots as Dict[]).slice(1).reverse();
    next.push(shot(99, { fields: {}, versions: [{ p: 'a"b.png', t: 1e21 }] }));
    studio = { ...studio, shots: next, episodes: [], shared: { ...shared, tag: "新" } };
    same(record());
    // The same unchanged record written beside another key, at the record's own level.
    same({ studio: shared, other: shared, more: { studio: shared } });
    same({ studio: { a: shared, b: [shared, { c: shared }] } });
  });

  it("matches for a list long enough to be chained from its members' texts", () => {
    const shots = Array.from({ length: 1500 }, (_, i) => shot(i + 1));
    const studio = { shots, notes: "灯塔".repeat(40000) };
    same({ a: 1, studio, z: [] });
    same({
      a: 2,
      studio: { ...studio, shots: [...shots.slice(0, 700), shot(0), ...shots.slice(700)] },
    });
  });

  it("throws as JSON.stringify does on a cycle and on a BigInt", () => {
    const loop: Dict = { a: 1 };
    loop.self = { back: loop };
    expect(() => indentedJson({ studio: loop }, ["studio"])).toThrow(TypeError);
    expect(() => JSON.stringify({ studio: loop }, null, 2)).toThrow(TypeError);
    expect(() => indentedJson({ studio: [1n] }, ["studio"])).toThrow(TypeError);
    // A record written twice in one list is no cycle.
    const twice = { x: 1 };
    same({ studio: [twice, { again: twice }, twice] });
  });
});
