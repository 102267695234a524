// One small fake per provider behind the proxy. They answer the way the provider's API does:
// a call without a key is refused, `fail` on a module's switches answers an error.
import { jsonResponse, type FetchHandler } from "./proxyRouter";

export interface ProviderSwitches {
  /** Answer every call with this status and body instead. */
  fail?: { status: number; body: unknown };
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
  };
}
