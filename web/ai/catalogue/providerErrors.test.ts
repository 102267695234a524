// @vitest-environment node
import { describe, expect, it } from "vitest";
import { mapProviderError } from "./providerErrors";

describe("mapProviderError", () => {
  it.each([
    ["Request timed out", {}, "请求超时：请稍后重试（长任务可检查网络或到厂商控制台查看任务状态）"],
    ["  模型繁忙，请稍后  ", {}, "模型繁忙，请稍后"],
    ["bad thing", { provider: "volc" }, "火山引擎返回错误：bad thing"],
    ["", { provider: "xinggongyun" }, "xinggongyun请求失败"],
    ["", {}, "供应商请求失败"],
    [null, { fallback: "生成请求失败（500）" }, "生成请求失败（500）"],
    // rule order: the invalid-key rule comes before the AutoDL group rule
    [
      "invalid token group",
      { provider: "autodl" },
      "AutoDL API Key 无效或已失效：请到设置页重新填写",
    ],
    [
      "token group mismatch",
      { provider: "autodl" },
      "AutoDL Token 无效或分组不对（须选 ComfyUI 分组）：请到令牌管理页核对",
    ],
    [
      "Incorrect API key provided",
      { provider: "bailian" },
      "阿里云百炼 API Key 无效或已失效：请到设置页重新填写",
    ],
    [
      "The model does not exist",
      {},
      "模型不存在或已下线：请检查模型 ID 是否正确（后台模型标识须与厂商侧一致）",
    ],
    ["Insufficient balance", {}, "账户余额不足或额度已用尽：请先到厂商控制台充值"],
    ["Too Many Requests", {}, "请求过于频繁（触发限流）：请稍后重试"],
    ["maximum context length exceeded", {}, "输入内容过长，超出模型上限：请缩短提示词或参考素材"],
    [
      "content violation",
      {},
      "内容被安全策略拦截（供应商的审核认为文字里有敏感内容）：请改掉提示词、剧本或设定里涉及暴力、血腥、色情或政治的词句后重试",
    ],
    ["HTTP 502 Bad Gateway", {}, "供应商服务繁忙（服务端错误）：请稍后重试"],
    ["workflow not found", {}, "RunningHub 工作流不存在：请检查后台填的工作流 ID 是否正确"],
    ["node 12 error", {}, "工作流节点执行失败：请到 RunningHub 任务页查看具体节点报错"],
  ])("%j %j", (text, options, expected) => {
    expect(mapProviderError(text, options)).toBe(expected);
  });

  it("a model not switched on points to the console of the provider that failed", () => {
    expect(mapProviderError("ModelNotOpen", { provider: "volc", model: "doubao-pro" })).toBe(
      "模型未开通（doubao-pro）：请到火山方舟控制台「开通管理」开通该模型后重试",
    );
    expect(mapProviderError("You do not have access to the model", { provider: "bailian" })).toBe(
      "模型未开通：请到阿里云百炼控制台开通该模型后重试（https://bailian.console.aliyun.com/?apiKey=1）",
    );
  });
});
