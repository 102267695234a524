// Provider error texts turned into messages for the user: an ordered table, first match wins.
import { maskSecrets } from "../../frame/secretValues";
import { getRegistry } from "./configLoader";
import { NETWORK_TEXTS } from "./texts";

// The provider names used in error messages; `bailian` carries the catalogue's own name.
const PROVIDER_NAMES: Record<string, string> = {
  volc: "火山引擎",
  deepseek: "DeepSeek",
  apimart: "APIMart",
  runninghub: "RunningHub",
  autodl: "AutoDL",
  "autodl-cloud": "AutoDL",
  bailian: "阿里云百炼",
};

interface Context {
  name: string;
  provider: string;
  model: string;
}

type Rule = [RegExp, (c: Context) => string];

function keyPage(provider: string): string {
  const p = getRegistry().providers?.find((x) => x?.id === provider);
  return typeof p?.keyUrl === "string" ? p.keyUrl : "";
}

// A model that is not switched on is switched on at the console of the provider that failed.
function notActivated({ name, provider, model }: Context): string {
  const head = `模型未开通${model ? `（${model}）` : ""}`;
  if (!provider || provider === "volc")
    return `${head}：请到火山方舟控制台「开通管理」开通该模型后重试`;
  const url = keyPage(provider);
  return `${head}：请到${name}控制台开通该模型后重试${url ? `（${url}）` : ""}`;
}

export const PROVIDER_ERROR_RULES: Rule[] = [
  [
    /has not activated the model|ModelNotOpen|do not have access to (this|the) model/i,
    notActivated,
  ],
  [
    /does not exist|invalid_endpoint|model_not_found|no such model|NotFound.*model/i,
    () => "模型不存在或已下线：请检查模型 ID 是否正确（后台模型标识须与厂商侧一致）",
  ],
  [
    /invalid.*(api.?key|apikey|token)|incorrect api key|authentication|unauthorized|invalid.?credential/i,
    ({ name }) => `${name} API Key 无效或已失效：请到设置页重新填写`,
  ],
  [
    /insufficient.*(balance|quota|funds)|exceeded your current quota|payment required|arrears/i,
    () => "账户余额不足或额度已用尽：请先到厂商控制台充值",
  ],
  [
    /rate.?limit|too many requests|concurrency limit|qps/i,
    () => "请求过于频繁（触发限流）：请稍后重试",
  ],
  [
    /context.?length|maximum context|too many tokens|input is too long/i,
    () => "输入内容过长，超出模型上限：请缩短提示词或参考素材",
  ],
  [
    /content.*(policy|filter|violation)|content exists? risk|sensitive|risk control|违规/i,
    ({ name }) =>
      `内容被安全策略拦截（${name}的审核认为文字里有敏感内容）：请改掉提示词、剧本或设定里涉及暴力、血腥、色情或政治的词句后重试`,
  ],
  [
    /timed? ?out|timeout/i,
    () => "请求超时：请稍后重试（长任务可检查网络或到厂商控制台查看任务状态）",
  ],
  [
    /overloaded|service unavailable|server (error|busy)|internal server error|503|502/i,
    () => "供应商服务繁忙（服务端错误）：请稍后重试",
  ],
  [
    /workflow (not found|invalid|does not exist)/i,
    () => "RunningHub 工作流不存在：请检查后台填的工作流 ID 是否正确",
  ],
  [
    /node.*(error|fail)|execution failed/i,
    () => "工作流节点执行失败：请到 RunningHub 任务页查看具体节点报错",
  ],
  [
    /令牌分组|token.*group|no permission to (access|run)/i,
    () => "AutoDL Token 无效或分组不对（须选 ComfyUI 分组）：请到令牌管理页核对",
  ],
];

export interface MapErrorOptions {
  provider?: string;
  model?: string;
  fallback?: string;
}

/** A provider may quote the key it was sent: the message never carries a key the user holds. */
export function mapProviderError(text: unknown, options: MapErrorOptions = {}): string {
  return maskSecrets(mapText(text, options));
}

function mapText(text: unknown, options: MapErrorOptions): string {
  const provider = options.provider ?? "";
  const name = PROVIDER_NAMES[provider] ?? (provider || "供应商");
  const trimmed = typeof text === "string" ? text.trim() : "";
  if (!trimmed) return options.fallback ? options.fallback : `${name}请求失败`;
  const context: Context = { name, provider, model: options.model ?? "" };
  for (const [pattern, message] of PROVIDER_ERROR_RULES) {
    if (pattern.test(trimmed)) return message(context);
  }
  if (/[\u4e00-\u9fa5]/.test(trimmed)) return trimmed;
  return `${name}返回错误：${trimmed}`;
}

/**
 * The provider's name as the user knows it: the error-message name, else the catalogue's, else
 * that of the provider a proxy route belongs to ("autodl-api" is AutoDL's), else the id.
 */
export function providerDisplayName(provider: string | undefined): string {
  if (!provider) return NETWORK_TEXTS.makerServer;
  const known = PROVIDER_NAMES[provider];
  if (known) return known;
  const listed = getRegistry().providers?.find((x) => x?.id === provider)?.name;
  if (typeof listed === "string" && listed.trim()) return listed.trim();
  return PROVIDER_NAMES[provider.split("-")[0]] ?? provider;
}

const causeText = (cause: unknown): string => {
  const raw =
    cause && typeof cause === "object" && "message" in cause
      ? (cause as { message?: unknown }).message
      : cause;
  return raw === undefined || raw === null ? "" : String(raw).trim();
};

/**
 * What a request that got no answer at all tells the user: the web view's own words for it
 * ("Load failed", "Failed to fetch") are English and name nobody, so they only go in brackets
 * behind what could not be reached. `subject` is that, as it stands before "连接失败".
 */
export function connectFailedText(subject: string, cause: unknown, hint = ""): string {
  const why = causeText(cause);
  return `${subject}${NETWORK_TEXTS.connectFailed}${why ? `（${why}）` : ""}${hint}`;
}

/** A provider (by its name) that could not be reached. */
export function networkFailureText(name: string, cause: unknown): string {
  return connectFailedText(`${name} `, cause, NETWORK_TEXTS.checkNetwork);
}
