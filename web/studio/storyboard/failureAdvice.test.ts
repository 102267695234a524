import { describe, expect, it } from "vitest";
import { mapProviderError } from "../../ai/catalogue/providerErrors";
import { PROVIDER_ERROR_RULES } from "../../ai/catalogue/providerErrors";
import { COMFY_TEXTS, POOL_TEXTS, ADAPTER_TEXTS } from "../../ai/comfy/texts";
import { XGY_TEXTS, AUTODL_TEXTS, POOL_HOST_TEXTS } from "../../ai/comfy/cloudTexts";
import { HOSTED_TEXTS, RESUME_TEXTS, TEXT_TEXTS } from "../../ai/adapters/texts";
import { failureAdvice, failureKind, splitFailure } from "./failureAdvice";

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

  it("keeps the error whole and the message's own fix; the kind's advice only without one", () => {
    expect(failureAdvice("内容被安全策略拦截：请修改提示词后重试", "出图")).toBe(
      "失败原因：内容被安全策略拦截。请修改提示词后重试",
    );
    expect(
      failureAdvice("火山引擎 连接失败（Failed to fetch）——请检查网络后重试", "生成视频"),
    ).toBe("失败原因：火山引擎 连接失败（Failed to fetch）。请检查网络后重试");
    expect(failureAdvice("", "出图")).toMatch(/^上次生成失败。检查网络与「设置」里该厂商的 Key 后/);
    const node = COMFY_TEXTS.nodeErrors(
      [COMFY_TEXTS.nodeErrorHead("5", "KSampler", "CUDA out of memory", "")],
      COMFY_TEXTS.nodeErrorTail,
    );
    expect(failureAdvice(node, "出图")).toBe(
      "失败原因：工作流执行不了：节点 5（KSampler）报错——CUDA out of memory。可能是实例里缺这个自定义节点/模型，或工作流与实例版本不一致。请检查工作流与实例（显存、节点、模型）后，点「出图」重试",
    );
    expect(failureAdvice(mapProviderError("ModelNotOpen", { provider: "volc" }), "出图")).toBe(
      "失败原因：模型未开通。请到火山方舟控制台「开通管理」开通该模型后重试",
    );
    // English no rule words: led in Chinese, its own full stop not doubled
    expect(failureAdvice("The API key in the request is missing or invalid.", "出图")).toBe(
      "失败原因（服务返回）：The API key in the request is missing or invalid。请到「设置」里检查该厂商的 Key，再点「出图」重试",
    );
    expect(failureKind("没有可用的云端实例")).toBe("instance");
  });

  // Every failure text the engines and the catalogue word, with sample values filled in.
  const sample = (name: string, fn: (...a: unknown[]) => string) =>
    name === "nodeErrors"
      ? fn(["节点 5（KSampler）报错——样例"], "")
      : fn(...Array.from({ length: fn.length }, (_, i) => (i === 0 ? "5" : `样例${i}`)));
  const worded = [
    COMFY_TEXTS,
    POOL_TEXTS,
    ADAPTER_TEXTS,
    XGY_TEXTS,
    AUTODL_TEXTS,
    POOL_HOST_TEXTS,
    HOSTED_TEXTS,
    RESUME_TEXTS,
    TEXT_TEXTS,
  ]
    .flatMap((table) => Object.entries(table as Record<string, unknown>))
    .map(([name, v]) => [name, typeof v === "function" ? sample(name, v as never) : v] as const)
    .filter(
      (e): e is readonly [string, string] =>
        typeof e[1] === "string" &&
        e[1].length > 6 &&
        /[\u4e00-\u9fff]/.test(e[1]) &&
        !/^\[/.test(e[1]),
    );
  const ruled = PROVIDER_ERROR_RULES.map(
    ([, word], i) =>
      [`rule ${i}`, word({ name: "火山引擎", provider: "volc", model: "m1" })] as const,
  );
  const bare = (t: string) => t.replace(/[。，；：——\s.]/g, "");

  it.each([...worded, ...ruled])("%s: the card keeps the whole message", (_, text) => {
    const card = failureAdvice(text, "出图");
    expect(bare(card)).toContain(bare(text));
    const { fix } = splitFailure(text);
    // a message's own fix is said once, and no second advice contradicts it
    if (fix) expect(card.endsWith(fix)).toBe(true);
    expect(card).not.toMatch(/[.。]。|。。/);
  });
});
