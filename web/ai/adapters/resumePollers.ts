// Following provider tasks again after a restart. A resumed task ends the way it would have
// ended live, so these are the live polls with their own lost tests; only the connection-lost
// texts name the provider.
import { providerFetch } from "../catalogue/providerFetch";
import { abortError, isAbortError, POLL_FAILURE_LIMIT, pollRequest } from "../comfy/poll";
import { autoDlToken, followHostedTask, type HostedKind } from "./autoDlHosted";
import { followGatewayTask } from "./imageGenerate";
import { taskPathId } from "./shared";
import { RESUME_TEXTS as T } from "./texts";

type Signal = AbortSignal | null | undefined;

/** Lost only when the gateway says so: a 404, or a success answer without `data`. */
export async function isGatewayTaskLost(taskId: string, signal?: Signal): Promise<boolean> {
  const path = `/tasks/${taskPathId(taskId)}`;
  const got = await pollRequest(
    () => providerFetch(path, { provider: "apimart", method: "GET", signal: signal ?? undefined }),
    signal,
  );
  if (got === "miss") return false;
  if (got.res.status === 404) return true;
  const json = got.json as { data?: unknown } | null;
  return got.res.ok && (json?.data === undefined || json?.data === null);
}

/** Lost exactly on a 404; no answer, a server error or a missing token mean "go on". */
export async function isHostedTaskLost(taskId: string, signal?: Signal): Promise<boolean> {
  const path = `/comfyui/comfyui_workflow/result/${taskPathId(taskId)}`;
  try {
    const token = autoDlToken();
    const got = await pollRequest(
      () =>
        providerFetch(path, {
          provider: "autodl",
          method: "GET",
          headers: { Authorization: token },
          signal: signal ?? undefined,
        }),
      signal,
    );
    return got !== "miss" && got.res.status === 404;
  } catch (error) {
    if (signal?.aborted || isAbortError(error)) throw abortError();
    return false;
  }
}

export async function pollGatewayTask(
  taskId: string,
  signal?: Signal,
  model = "",
): Promise<string[]> {
  return followGatewayTask(taskId, model, signal, T.gatewayLost(POLL_FAILURE_LIMIT));
}

export async function pollHostedTask(
  taskId: string,
  signal?: Signal,
  kind: HostedKind = "video",
  model = "",
): Promise<string[]> {
  return followHostedTask({
    taskId,
    model,
    kind,
    token: autoDlToken(),
    signal,
    lostText: T.hostedLost(POLL_FAILURE_LIMIT),
  });
}
