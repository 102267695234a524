// Why a shot's run failed, and the one thing to do about it. The reason comes as the provider
// message the catalogue made (its own hint after "：" or "——"), or as a raw error; the kind of
// failure picks a single advice, so the card never says two things that contradict, nor the
// same sentence twice.
import { PAGE_TEXTS as T } from "./storyboardTexts";

export type FailureKind =
  | "closed"
  | "content"
  | "key"
  | "balance"
  | "rateLimit"
  | "network"
  | "server"
  | "parameter"
  | "workflow"
  | "instance"
  | "unknown";

/** First match wins: the catalogue's own messages first, then the raw texts they come from. */
const KINDS: [FailureKind, RegExp][] = [
  // a run the user's own close ended: nothing is wrong with the network, the key or the model
  ["closed", /关闭程序时/],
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
  ["instance", /云端实例|实例已关机|实例.*(不可用|离线|无响应)|没有可用的.*实例|开机/],
  [
    "workflow",
    /节点 ?\S*（[^）]*）报错|工作流.*(执行|报错|失败)|out of memory|CUDA|显存|ComfyUI|node_errors|execution_error/i,
  ],
  [
    "parameter",
    /模型未开通|模型不存在|已下线|输入内容过长|参数|必填|不支持|invalid|parameter|context.?length|too long|not found|\b400\b|\b422\b/i,
  ],
];

export function failureKind(error: string): FailureKind {
  return KINDS.find(([, pattern]) => pattern.test(error))?.[0] ?? "unknown";
}

// Where a message's own fix begins: a separator followed by what to do.
const OWN_FIX = /(?:——|：|，|。|；)\s*(?=请|检查|确认|到|换|去|先|稍后|可在|在设置|须|需要)/;
const TRAILING = /[。，；：.,;:!！?？\s]+$/;
const HAS_CHINESE = /[\u4e00-\u9fff]/;

/** The message as what failed and, when it says one, its own fix. */
export function splitFailure(error: string): { reason: string; fix: string } {
  const t = error.trim();
  const m = OWN_FIX.exec(t);
  if (!m || m.index === 0) return { reason: t.replace(TRAILING, ""), fix: "" };
  return {
    reason: t.slice(0, m.index).replace(TRAILING, ""),
    fix: t.slice(m.index + m[0].length).replace(/\s+$/, ""),
  };
}

/**
 * What a failed shot's card says: what failed, then the message's own fix when it has one,
 * else the one advice for its kind. A reason in a language the user may not read is led in.
 */
export function failureAdvice(error: string, button: string): string {
  const { reason, fix } = splitFailure(error);
  const head = !reason
    ? T.failedBefore
    : HAS_CHINESE.test(reason)
      ? T.failedReason(reason)
      : T.failedServiceSaid(reason);
  const advice = fix || T.advice[failureKind(error)](button);
  return `${head}。${advice}`;
}
