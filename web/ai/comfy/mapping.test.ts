// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  applyMapping,
  buildNodeInfoList,
  mappingHas,
  mappingTargets,
  splitValueList,
} from "./mapping";
import { ksamplerChain, videoWorkflow } from "../../tests/fakes/comfyWorkflows";

describe("mapping targets", () => {
  it.each<[string, unknown, unknown[]]>([
    [
      "targets with a fixed value",
      {
        targets: [
          { node: 3, field: "seed", value: 1 },
          { nodeId: "4", fieldName: "x" },
          { node: "5" },
        ],
      },
      [
        { node: "3", field: "seed", value: 1 },
        { node: "4", field: "x" },
      ],
    ],
    [
      "fit with width and height",
      { mode: "fit", width: { node: "5", field: "w" }, height: { nodeId: 5, field: "h" } },
      [
        { node: "5", field: "w" },
        { node: "5", field: "h" },
      ],
    ],
    [
      "a fields list",
      { node: "7", fields: ["a", "b"] },
      [
        { node: "7", field: "a" },
        { node: "7", field: "b" },
      ],
    ],
    ["one field", { nodeId: 7, fieldName: "aspect_ratio" }, [{ node: "7", field: "aspect_ratio" }]],
    ["no node", { field: "x" }, []],
    ["not a record", "7.text", []],
  ])("%s", (_label, entry, expected) => {
    expect(mappingTargets(entry)).toEqual(expected);
  });

  it("answers whether a mapping binds a key in either form", () => {
    expect(
      mappingHas({ prompt: { node: "6", field: "text" }, ref_image: { node: "1" } }, "prompt"),
    ).toBe(true);
    expect(mappingHas({ ref_image: { node: "1" } }, "ref_image")).toBe(false);
    expect(mappingHas([{ from: "ref_image" }, { key: "prompt" }, { param: "seed" }], "seed")).toBe(
      true,
    );
    expect(mappingHas([{ from: "ref_image" }], "prompt")).toBe(false);
    expect(mappingHas(null, "prompt")).toBe(false);
  });
});

describe("value lists", () => {
  it.each<[unknown, unknown[]]>([
    ["1280x720", ["1280", "720"]],
    ["1024×576", ["1024", "576"]],
    [" 3, -4.5 、6 ", ["3", "-4.5", "6"]],
    ["a cat, a dog", ["a cat, a dog"]],
    ["1024", ["1024"]],
    ["  ", []],
    [undefined, []],
    [
      ["a", "b"],
      ["a", "b"],
    ],
    [16, ["16"]],
  ])("%j → %j", (value, expected) => {
    expect(splitValueList(value)).toEqual(expected);
  });
});

describe("node-info lists", () => {
  it.each<[string, unknown, Record<string, unknown>, unknown[]]>([
    [
      "a ratio entry",
      { ratio: { node: "7", field: "aspect_ratio" } },
      { ratio: "16:9" },
      [["7", "aspect_ratio", "16:9"]],
    ],
    [
      "a fields list with two values",
      { res: { node: "5", fields: ["width", "height"] } },
      { res: "1024×576" },
      [
        ["5", "width", "1024"],
        ["5", "height", "576"],
      ],
    ],
    [
      "a fields list with one value",
      { res: { node: "5", fields: ["width", "height"] } },
      { res: 1024 },
      [["5", "width", "1024"]],
    ],
    [
      "a fixed value first, the list's first item second",
      {
        x: {
          targets: [
            { node: "1", field: "a", value: "fixed" },
            { node: "2", field: "b" },
          ],
        },
      },
      { x: "v" },
      [
        ["1", "a", "fixed"],
        ["2", "b", "v"],
      ],
    ],
    [
      "fixed values only take no list",
      { x: { targets: [{ node: "1", field: "a", value: "" }] } },
      { x: "v" },
      [],
    ],
    [
      "three files over two targets",
      {
        ref_image: {
          targets: [
            { node: "11", field: "image" },
            { node: "13", field: "image" },
          ],
        },
      },
      { ref_image: ["a.png", "b.png", "c.png"] },
      [
        ["11", "image", "a.png"],
        ["13", "image", "b.png"],
      ],
    ],
    [
      "a portrait ratio turns resolution_xy",
      {
        resolution_xy: {
          node: "5",
          fields: ["width", "height"],
          map: { "9:16": { "720p": [1280, 720] } },
          ratioKey: "ratio",
          resolutionKey: "res",
        },
      },
      { ratio: "9:16", res: "720p" },
      [
        ["5", "width", "720"],
        ["5", "height", "1280"],
      ],
    ],
    [
      "a landscape ratio leaves it",
      { resolution_xy: { node: "5", fields: ["width", "height"] } },
      { ratio: "16:9", resolution_xy: "1280x720" },
      [
        ["5", "width", "1280"],
        ["5", "height", "720"],
      ],
    ],
    [
      "node12, Node 12 and 12 name one node",
      {
        a: { node: "node12", field: "x" },
        b: { node: " Node 12 ", field: "y" },
        c: { node: 12, field: "z" },
      },
      { a: 1, b: 2, c: 3 },
      [
        ["12", "x", "1"],
        ["12", "y", "2"],
        ["12", "z", "3"],
      ],
    ],
    [
      "blank and missing values are skipped",
      { a: { node: "1", field: "x" }, b: { node: "1", field: "y" } },
      { a: "  " },
      [],
    ],
    [
      "records and lists go as JSON",
      [{ from: "cfg", nodeId: "1", fieldName: "x" }],
      { cfg: { k: 1 } },
      [["1", "x", '{"k":1}']],
    ],
    [
      "a list entry with to",
      [{ from: "prompt", to: "6.text" }],
      { prompt: "hi" },
      [["6", "text", "hi"]],
    ],
    [
      "a list entry with node and field",
      [{ key: "seed", node: "3", field: "seed" }],
      { seed: 9 },
      [["3", "seed", "9"]],
    ],
  ])("%s", (_label, mapping, values, expected) => {
    expect(
      buildNodeInfoList(mapping, values).map((r) => [r.nodeId, r.fieldName, r.fieldValue]),
    ).toEqual(expected);
  });
});

describe("applying a mapping", () => {
  it("writes with type keeping, skips what the workflow lacks with a warning, keeps the input", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const wf = ksamplerChain();
    const out = applyMapping(
      wf,
      {
        seed: { node: "3", field: "seed" },
        prompt: { node: "6", field: "text" },
        a: { node: "99", field: "x" },
        b: { node: "3", field: "nope" },
      },
      { seed: "42", prompt: "moon", a: 1, b: 2 },
    );
    expect(out["3"].inputs!.seed).toBe(42);
    expect(out["6"].inputs!.text).toBe("moon");
    expect(wf["3"].inputs!.seed).toBe(5);
    expect(warn.mock.calls.map((c) => String(c[0]))).toEqual([
      "[mapped] SKIP node 99 不存在",
      expect.stringMatching(
        /^\[mapped\] SKIP node 3 KSampler 无 field nope 现有 fields: seed, steps/,
      ),
    ]);
    warn.mockRestore();
  });

  it("returns the workflow itself without a mapping", () => {
    const wf = videoWorkflow();
    expect(applyMapping(wf, undefined, {})).toBe(wf);
  });
});
