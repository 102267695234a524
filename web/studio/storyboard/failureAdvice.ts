// Why a shot's run failed, and the one thing to do about it. The reason comes as the provider
// message the catalogue made (its own hint after "：" or "——"), or as a raw error; the kind of
// failure picks a single advice, so the card never says two things that contradict, nor the
// same sentence twice.
import { PAGE_TEXTS as T } from "./storyboardTexts";

export type FailureKind =
  "content" | "key" | "balance" | "rateLimit" | "network" | "server" | "parameter" | "unknown";

/** First match wins: the catalogue's own messages first, then the raw texts they come from. */
const KINDS: [FailureKind, RegExp][] = [
  [
    "content",
    /内容被安全策略拦截|违规|敏感|content.*(policy|filter|violation)|sensitive|risk control/i,
  ],
  [
    "key",
    /Key 无效|Token 无效|未填写.*Key|缺少.*Key|api.?key|unauthori[sz]ed|authentication|invalid.?credential|\b401\b|\b403\b/i,
  ],
  [
    "balance",
    /余额不足|额度已用尽|insufficient.*(balance|quota|funds)|exceeded your current quota|payment required|arrears/i,
  ],
  ["rateLimit", /限流|请求过于频繁|rate.?limit|too many requests|concurrency limit|\b429\b/i],
  [
    "network",
    /连接失败|请求超时|网络|failed to fetch|network|timed? ?out|timeout|ECONN|ENOTFOUND/i,
  ],
  [
    "server",
    /服务繁忙|服务端错误|overloaded|service unavailable|server (error|busy)|internal server error|\b50[0234]\b/i,
  ],
  [
    "parameter",
    /模型未开通|模型不存在|已下线|输入内容过长|参数|必填|不支持|invalid|parameter|context.?length|too long|not found|\b400\b|\b422\b/i,
  ],
];

export function failureKind(error: string): FailureKind {
  return KINDS.find(([, pattern]) => pattern.test(error))?.[0] ?? "unknown";
}

/** The reason without the hint a message carries after it: the advice stands in for it. */
export function failureReason(error: string): string {
  const t = error.trim();
  const cut = t.search(/——|：\s*请|，请|。请/);
  return (cut > 0 ? t.slice(0, cut) : t).replace(/[。，；：\s]+$/, "");
}

/** What a failed shot's card says: its reason and the one advice for its kind. */
export function failureAdvice(error: string, button: string): string {
  const reason = failureReason(error);
  const head = reason ? T.failedReason(reason) : T.failedBefore;
  return `${head}。${T.advice[failureKind(error)](button)}`;
}
