// One small fake per provider behind the proxy. They answer the way the provider's API does:
// a call without a key is refused, `fail` on a module's switches answers an error.
import { jsonResponse, type FetchHandler } from "./proxyRouter";

export interface ProviderSwitches {
  /** Answer every call with this status and body instead. */
  fail?: { status: number; body: unknown };
  /** The video provider's tasks are still at work while this is set (polls answer "running"). */
  running?: boolean;
}

function provider(
  switches: ProviderSwitches,
  answer: (req: Request) => Response | Promise<Response>,
): FetchHandler {
  return async (req) => {
    if (switches.fail) return jsonResponse(switches.fail.status, switches.fail.body);
    if (!req.headers.get("authorization")) {
      return jsonResponse(401, { error: { message: "Unauthorized: missing api key" } });
    }
    return answer(req);
  };
}

// An OpenAI-style chat answer, as the Volcano Ark, DeepSeek and APIMart gateways give.
const chat = (model: string) =>
  jsonResponse(200, {
    id: "chat-1",
    model,
    choices: [{ index: 0, message: { role: "assistant", content: "好的" } }],
  });

async function bodyModel(req: Request): Promise<string> {
  try {
    return String(((await req.json()) as { model?: unknown }).model ?? "");
  } catch {
    return "";
  }
}

// A video provider whose finished tasks point at the clips the same server serves (the
// models' entry: `shotVideoModel` of ./videoProvider).
function clipVideo(switches: ProviderSwitches) {
  let n = 0;
  return (req: Request) => {
    const url = new URL(req.url);
    const path = url.pathname.replace(/^\/api\/v1\/proxy\/[^/]+/, "");
    if (req.method === "POST" && path === "/videos")
      return jsonResponse(200, { data: { task_id: `vt${++n}` } });
    const task = /^\/videos\/([\w-]+)$/.exec(path)?.[1];
    if (req.method === "GET" && task && switches.running)
      return jsonResponse(200, { data: { status: "running" } });
    if (req.method === "GET" && task)
      return jsonResponse(200, {
        data: { status: "succeeded", video_url: `${url.origin}/files/clips/${task}.mp4` },
      });
    return jsonResponse(404, { error: { message: `no route ${req.method} ${path}` } });
  };
}

export function providerFakes(
  switches: Record<string, ProviderSwitches> = {},
): Record<string, FetchHandler> {
  const of = (id: string) => (switches[id] ??= {});
  return {
    volc: provider(of("volc"), async (req) => chat(await bodyModel(req))),
    deepseek: provider(of("deepseek"), async (req) => chat(await bodyModel(req))),
    apimart: provider(of("apimart"), async (req) => chat(await bodyModel(req))),
    bailian: provider(of("bailian"), () => jsonResponse(200, { output: { task_id: "task-1" } })),
    autodl: provider(of("autodl"), () => jsonResponse(200, { code: "Success", data: {} })),
    runninghub: provider(of("runninghub"), () =>
      jsonResponse(200, { code: 0, data: { taskId: "rh-1" } }),
    ),
    shotvid: provider(of("shotvid"), clipVideo(of("shotvid"))),
  };
}
