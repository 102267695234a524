// The maker's plug-in API. Optimise and translate bodies carry the user's text-model key, so
// nothing here writes a request or its failure to the log; callers show only the message.
import { backendRequest } from "../../../frame/api/backendRequest";
import type { Dialect } from "../dialects";

export interface PluginRecord {
  pluginId: string;
  name?: string;
  description?: string;
  author?: string;
  version?: string;
  iconUrl?: string;
  official?: boolean;
  pluginType?: string;
  runnable?: boolean;
  capabilities: string[];
  appliesTo: string[];
  dialect?: Dialect;
  keywords?: string[];
  [key: string]: unknown;
}

export interface MinePlugin {
  pluginId: string;
  version?: string;
}

export interface OptimizeAi {
  provider: string;
  apiKey: string;
  model: string;
}

export interface OptimizeRequest {
  pluginId: string;
  modelId: string;
  prompt: string;
  refs: Array<{ kind: string; count: number }>;
  params: Record<string, unknown>;
  skillIds: string[];
  ai: OptimizeAi;
}

const OPTIMIZE_TIMEOUT_MS = 120000;
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export async function fetchMarketPlugins(background = false): Promise<unknown[]> {
  return listOf(await backendRequest("/plugins", { background }));
}

export async function fetchMyPlugins(background = false): Promise<unknown[]> {
  return listOf(await backendRequest("/plugins/mine", { background }));
}

export async function installPlugin(pluginId: string): Promise<void> {
  await backendRequest("/plugins/install", { method: "POST", body: { pluginId } });
}

export async function uninstallPlugin(pluginId: string): Promise<void> {
  await backendRequest("/plugins/uninstall", { method: "POST", body: { pluginId } });
}

export async function optimizePrompt(request: OptimizeRequest): Promise<{ prompt: string }> {
  return backendRequest("/plugins/optimize", {
    method: "POST",
    body: request,
    timeoutMs: OPTIMIZE_TIMEOUT_MS,
  });
}

export async function translatePrompt(
  text: string,
  ai: OptimizeAi,
): Promise<{ text: string; to: string }> {
  return backendRequest("/plugins/translate", {
    method: "POST",
    body: { text, ai },
    timeoutMs: OPTIMIZE_TIMEOUT_MS,
  });
}
