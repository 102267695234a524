// A provider fake driven by scripts: each route answers from a queue of replies (the last one
// repeats), can drop the connection or hang until the caller aborts, and records every call.
import { jsonResponse, type FetchHandler } from "./proxyRouter";

export interface ScriptedCall {
  method: string;
  path: string;
  query: URLSearchParams;
  authorization: string | null;
  contentType: string | null;
  body: string;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- a request body in whatever shape the client sent; tests read their own fields
  json: any;
  form: FormData | null;
  aborted: boolean;
}

export interface ReplySpec {
  status?: number;
  body?: unknown;
  /** Answer after this long, unless the caller aborts first. */
  delayMs?: number;
  /** No answer at all: the connection drops. */
  drop?: boolean;
  /** Never answer; only the caller's abort ends the call. */
  hang?: boolean;
  /** These bytes as the body, as they are (a body cut mid-way), instead of `body` as JSON. */
  raw?: string;
}

export type Reply = ReplySpec | ((call: ScriptedCall, match: RegExpExecArray) => ReplySpec);

export interface ScriptedRoute {
  method?: string;
  path: RegExp;
  replies: Reply[];
}

export interface ScriptedModule {
  handle: FetchHandler;
  calls: ScriptedCall[];
  routes: ScriptedRoute[];
  /** Replace the replies of the first route matching that method and path. */
  script: (method: string, path: string, replies: Reply[]) => void;
  /** Calls whose path matches. */
  callsTo: (path: RegExp) => ScriptedCall[];
}

function waitOrAbort(ms: number | null, signal: AbortSignal, call: ScriptedCall): Promise<void> {
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      call.aborted = true;
      if (timer) clearTimeout(timer);
      reject(new DOMException("aborted", "AbortError"));
    };
    if (signal.aborted) return onAbort();
    const timer = ms === null ? null : setTimeout(resolve, ms);
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

/**
 * `requireKey` refuses calls without an Authorization header the way the real APIs do.
 */
export function scriptedModule(routes: ScriptedRoute[], requireKey = true): ScriptedModule {
  const calls: ScriptedCall[] = [];
  const handle: FetchHandler = async (req) => {
    const url = new URL(req.url);
    const path = url.pathname.replace(/^\/api\/v1\/proxy\/[^/]+/, "");
    const contentType = req.headers.get("content-type");
    const text = contentType?.includes("multipart") ? "" : await req.clone().text();
    // eslint-disable-next-line @typescript-eslint/no-explicit-any -- a request body in whatever shape the client sent
    let json: any = null;
    try {
      json = text ? JSON.parse(text) : null;
    } catch {
      json = null;
    }
    let form: FormData | null = null;
    if (contentType?.includes("multipart")) form = await req.clone().formData();
    const call: ScriptedCall = {
      method: req.method,
      path,
      query: url.searchParams,
      authorization: req.headers.get("authorization"),
      contentType,
      body: text,
      json,
      form,
      aborted: false,
    };
    calls.push(call);
    if (requireKey && !call.authorization) {
      return jsonResponse(401, { error: { message: "Unauthorized: missing api key" } });
    }
    for (const route of routes) {
      if (route.method && route.method !== req.method) continue;
      const m = route.path.exec(path);
      if (!m) continue;
      const next = route.replies.length > 1 ? route.replies.shift()! : route.replies[0];
      const spec = typeof next === "function" ? next(call, m) : (next ?? {});
      if (spec.hang) await waitOrAbort(null, req.signal, call);
      if (spec.delayMs) await waitOrAbort(spec.delayMs, req.signal, call);
      if (spec.drop) throw new TypeError("Failed to fetch");
      if (spec.raw !== undefined)
        return new Response(spec.raw, {
          status: spec.status ?? 200,
          headers: { "content-type": "application/json" },
        });
      return jsonResponse(spec.status ?? 200, spec.body ?? {});
    }
    return jsonResponse(404, { error: { message: `no route ${req.method} ${path}` } });
  };
  return {
    handle,
    calls,
    routes,
    script: (method, path, replies) => {
      const route = routes.find((r) => (!r.method || r.method === method) && r.path.test(path));
      if (!route) throw new Error(`no scripted route for ${method} ${path}`);
      route.replies = replies;
    },
    callsTo: (path) => calls.filter((c) => path.test(c.path)),
  };
}

export const chatReply = (content: string, model = "m"): ReplySpec => ({
  body: { id: "chat-1", model, choices: [{ index: 0, message: { role: "assistant", content } }] },
});
