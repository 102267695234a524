// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { BUILTIN_REGISTRY } from "./builtinRegistry";
import { applyBundle, DEFAULT_BUNDLE } from "./configLoader";
import { describeModel, durationSeconds, estimateCost, formatMoney } from "./cost";
import type { ModelDef, Registry } from "./types";

function useRegistry(patch: Partial<Registry>) {
  applyBundle({ ...DEFAULT_BUNDLE, registry: { ...BUILTIN_REGISTRY, ...patch } });
}
afterEach(() => applyBundle(DEFAULT_BUNDLE));

const priced = (pricing: ModelDef["pricing"], extra: Partial<ModelDef> = {}): ModelDef => ({
  id: "own",
  provider: "volc",
  mediaType: "image",
  params: [
    { key: "count", def: 1 },
    { key: "duration", def: 5 },
  ],
  pricing,
  ...extra,
});

describe("estimateCost", () => {
  it.each<[string, ModelDef | null, string, Record<string, unknown>, unknown]>([
    [
      "own image price, count clamped to 4",
      priced({ unit: "image", price: 0.25, currency: "CNY", note: "n" }),
      "own",
      { count: 9 },
      { text: "约 ¥1.00", exact: true, tip: "n" },
    ],
    [
      "own image price, count 0 counts 1",
      priced({ unit: "image", price: 0.25 }),
      "own",
      { count: 0 },
      { text: "约 ¥0.25", exact: true, tip: "" },
    ],
    [
      "own video price per second",
      priced({ unit: "video", price: 3, currency: "USD" }),
      "own",
      { duration: "10s" },
      { text: "约 $30.000", exact: true, tip: "" },
    ],
    [
      "own note without price",
      priced({ unit: "image", price: 0, note: "按次" }),
      "own",
      {},
      { text: "按次", exact: false, tip: "按次" },
    ],
    [
      "built-in Seedream takes its own price",
      null,
      "seedream-4-5",
      { count: 2 },
      { text: "约 ¥0.50", exact: true, tip: "火山官方价" },
    ],
    [
      "rule 1 in USD",
      null,
      "gpt-image-2-ext-x",
      {},
      { text: "约 $0.009", exact: true, tip: "APIMart ext 通道" },
    ],
    [
      "a null rule price gives the note",
      null,
      "gpt-image-1",
      {},
      { text: "以 APIMart 定价为准", exact: false, tip: "以 APIMart 定价为准" },
    ],
    [
      "video by resolution",
      null,
      "seedance-2-5-pro",
      { resolution: "720p", duration: 10 },
      { text: "约 ¥23.00", exact: true, tip: "火山官方折算" },
    ],
    [
      "a resolution without rate and no default",
      null,
      "wanx-t2v",
      { resolution: "480p" },
      { text: "百炼参考价", exact: false, tip: "百炼参考价" },
    ],
    [
      "the default rate",
      null,
      "veo3.1-quality-official",
      { resolution: "4k", duration: "abc" },
      { text: "约 $0.800", exact: true, tip: "APIMart" },
    ],
    [
      "rule 20 before rules 21 and 27",
      null,
      "gpt-5.4-mini",
      {},
      { text: "输入 $0.6/M · 输出 $3.6/M", exact: false, tip: "" },
    ],
    ["pricing is case-sensitive", null, "GPT-4o", {}, null],
  ])("%s", (_n, model, id, params, expected) => {
    if (model) useRegistry({ models: [model] });
    expect(estimateCost(id, params, "image")).toEqual(expected);
  });

  it("nothing without a model id or params", () => {
    expect(estimateCost("", {}, "image")).toBeNull();
    expect(estimateCost("seedream", null, "image")).toBeNull();
  });

  it("a bundle with an invalid pattern: that rule is skipped, the others still apply", () => {
    useRegistry({
      pricingRules: [
        { match: "(unclosed", unit: "image", price: 9, currency: "CNY", note: "bad" },
        { match: "^(a+)+$", unit: "image", price: 1, currency: "CNY", note: "slow" },
        { match: "flux", unit: "image", price: 0.1, currency: "CNY", note: "ok" },
      ],
      descRules: [
        { match: "[", desc: "bad" },
        { match: "flux", desc: "Flux 图像模型" },
      ],
    });
    expect(estimateCost("flux-dev", {}, "image")?.text).toBe("约 ¥0.10");
    expect(describeModel("FLUX-dev")).toBe("Flux 图像模型");
    // A backtracking pattern only ever sees a bounded part of an id.
    const started = Date.now();
    expect(estimateCost(`${"a".repeat(5000)}!`, {}, "image")?.text).toBe("约 ¥1.00");
    expect(Date.now() - started).toBeLessThan(10_000);
  });
});

describe("money, durations, descriptions", () => {
  it.each([
    [0.5, "CNY", "¥0.50"],
    [0.0085, "USD", "$0.009"],
    [1, undefined, "¥1.00"],
  ])("formatMoney(%s, %s)", (amount, currency, text) => {
    expect(formatMoney(amount, currency)).toBe(text);
  });

  it.each([
    [7, 7],
    ["7.5", 7],
    ["10s", 10],
    ["abc", 5],
    [undefined, 5],
  ])("durationSeconds(%j) is %d", (value, seconds) => {
    expect(durationSeconds(value)).toBe(seconds);
  });

  it("descriptions lower-case the id; the pricing lookup does not", () => {
    expect(describeModel("GPT-4o")).toBe(
      "GPT-4o（OpenAI 多模态）：文本 + 视觉理解，性能与成本均衡。",
    );
    expect(describeModel("unknown-model")).toBe("");
  });
});
