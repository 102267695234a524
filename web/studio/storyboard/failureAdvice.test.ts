import { describe, expect, it } from "vitest";
import { mapProviderError } from "../../ai/catalogue/providerErrors";
import { failureAdvice, failureKind } from "./failureAdvice";

describe("a failed shot's advice", () => {
  // reasons as the catalogue words them, and raw ones that reach the card unworded
  it.each([
    ["content refused", mapProviderError("content policy violation"), "content"],
    ["key refused", mapProviderError("Incorrect API key provided", { provider: "volc" }), "key"],
    ["balance", mapProviderError("insufficient balance"), "balance"],
    ["rate limit", mapProviderError("429 Too Many Requests: rate limit"), "rateLimit"],
    ["network", "火山引擎 连接失败（Failed to fetch）——请检查网络后重试", "network"],
    ["timeout", mapProviderError("request timed out"), "network"],
    ["provider's server", mapProviderError("503 Service Unavailable"), "server"],
    ["model switched off", mapProviderError("ModelNotOpen"), "parameter"],
    ["a parameter", "InvalidParameter: size 4096x4096 is not supported", "parameter"],
    ["something else", "任务被取消", "unknown"],
  ])("%s: one advice of its kind", (_, error, kind) => {
    expect(failureKind(error)).toBe(kind);
    const text = failureAdvice(error, "出图");
    // never two hints, never the same sentence twice, never key advice for a refused prompt
    const sentences = text.split(/[。；]/).filter(Boolean);
    expect(new Set(sentences).size).toBe(sentences.length);
    expect(text.match(/重试/g)?.length ?? 0).toBeLessThanOrEqual(1);
    if (kind === "content") expect(text).not.toMatch(/Key|网络/);
    if (kind === "network") expect(text.match(/网络/g)).toHaveLength(1);
  });

  it("reads the reason without the message's own hint, then the advice", () => {
    expect(failureAdvice("内容被安全策略拦截：请修改提示词后重试", "出图")).toBe(
      "失败原因：内容被安全策略拦截。请修改提示词或参考图后，点「出图」重试",
    );
    expect(
      failureAdvice("火山引擎 连接失败（Failed to fetch）——请检查网络后重试", "生成视频"),
    ).toBe("失败原因：火山引擎 连接失败（Failed to fetch）。请检查网络后，点「生成视频」重试");
    expect(failureAdvice("", "出图")).toMatch(/^上次生成失败。检查网络与「设置」里该厂商的 Key 后/);
  });
});
