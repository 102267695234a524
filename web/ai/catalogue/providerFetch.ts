// The one request function for provider calls (through the maker's proxy, with the user's key)
// and for the maker's own API calls that carry the signed-in user's access token.
import { refreshAccessToken } from "../../frame/api/backendRequest";
import { getAuthToken } from "../../frame/api/session";
import { getBackendBase } from "../../frame/backendBase";
import { getDeviceId } from "../../frame/deviceId";
import { networkFailureText, providerDisplayName } from "./providerErrors";
import { providerKey } from "./providerKeys";
import { KEY_TEXTS } from "./texts";

export interface ProviderFetchOptions {
  provider?: string;
  method?: string;
  body?: unknown;
  headers?: Record<string, string>;
  signal?: AbortSignal;
  /** The path carries a query that the calling protocol defines; refused otherwise. */
  query?: boolean;
}

export interface ProviderAnswer {
  res: Response;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the parsed body of any provider's answer; callers read their own fields
  json: any;
  /** A body that came but is not whole JSON (cut mid-way): `json` is then `{}`. */
  cut: boolean;
}

const PROVIDER_SEGMENT = /^[a-z0-9-]+$/;

function refuse(what: string): never {
  throw new Error(KEY_TEXTS.refusedDestination(what));
}

/**
 * The address of a call, checked before any key or token is attached to it: the provider
 * segment and the path come from the catalogue, so neither may lead the request elsewhere.
 */
export function destinationUrl(path: string, options: ProviderFetchOptions = {}): string {
  const { provider } = options;
  if (provider !== undefined && !PROVIDER_SEGMENT.test(provider)) refuse(String(provider));
  if (typeof path !== "string" || !path.startsWith("/")) refuse(String(path));
  if (path.includes("\\") || path.includes("#")) refuse(path);
  const [pathPart, ...rest] = path.split("?");
  if (rest.length > 0 && !options.query) refuse(path);
  for (const segment of pathPart.split("/")) {
    let decoded: string;
    try {
      decoded = decodeURIComponent(segment);
    } catch {
      refuse(path);
    }
    // A segment that decodes to more than one segment ("..%2F..%2Fother") would reach another
    // provider's route behind a proxy that decodes before it routes, with this one's key.
    if (/\.\.|[/\\]/.test(decoded)) refuse(path);
  }
  const base = getBackendBase();
  const root = provider !== undefined ? `/api/v1/proxy/${provider}/` : "/api/v1/";
  const text =
    provider !== undefined ? `${base}/api/v1/proxy/${provider}${path}` : `${base}${path}`;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    refuse(path);
  }
  if (url.origin !== new URL(base).origin || !url.pathname.startsWith(root)) refuse(path);
  return url.href;
}

const isForm = (body: unknown): body is FormData =>
  typeof FormData !== "undefined" && body instanceof FormData;

function hasHeader(headers: Record<string, string> | undefined, name: string): boolean {
  return Object.keys(headers ?? {}).some((k) => k.toLowerCase() === name);
}

function buildHeaders(options: ProviderFetchOptions): Record<string, string> {
  const headers: Record<string, string> = {};
  if (!isForm(options.body)) headers["Content-Type"] = "application/json";
  headers["X-Device-Id"] = getDeviceId();
  Object.assign(headers, options.headers ?? {});
  if (!hasHeader(options.headers, "authorization")) {
    const secret = options.provider !== undefined ? providerKey(options.provider) : getAuthToken();
    if (secret) headers.Authorization = `Bearer ${secret}`;
  }
  return headers;
}

async function log(source: string, error: unknown, extra: Record<string, unknown>): Promise<void> {
  try {
    const { logError } = await import("../../frame/logging/logStore");
    logError(source, error, extra);
  } catch {
    // logging never breaks a call
  }
}

async function cutBody(body: unknown): Promise<string> {
  try {
    const { cutLogBody } = await import("../../frame/logging/logStore");
    return cutLogBody(body);
  } catch {
    return "";
  }
}

const aborted = (error: unknown, signal?: AbortSignal) =>
  signal?.aborted || (error as { name?: unknown } | null)?.name === "AbortError";

function stopped(): Error {
  const e = new Error("已停止");
  e.name = "AbortError";
  return e;
}

/** A request that got no answer, in words the user can act on; the web view's error is its cause. */
function networkFailure(provider: string | undefined, cause: unknown): Error {
  const error = new Error(networkFailureText(providerDisplayName(provider), cause), { cause });
  // logged here already: the node runner and the frame do not log it again
  (error as Error & { __kelboLogged?: boolean }).__kelboLogged = true;
  return error;
}

async function send(
  url: string,
  path: string,
  options: ProviderFetchOptions,
): Promise<ProviderAnswer> {
  const method = options.method ?? "POST";
  const source = options.provider !== undefined ? `provider.${options.provider}` : "api.backend";
  const body =
    options.body === undefined
      ? undefined
      : isForm(options.body)
        ? options.body
        : JSON.stringify(options.body);
  let res: Response;
  let text: string;
  try {
    res = await fetch(url, {
      method,
      headers: buildHeaders(options),
      body,
      signal: options.signal,
    });
    text = await res.text();
  } catch (error) {
    if (aborted(error, options.signal)) throw stopped();
    // Only where it went: never the request's headers or body, which carry keys.
    await log(source, error, { endpoint: path, method, status: null });
    throw networkFailure(options.provider, error);
  }
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the parsed body of any provider's answer
  let json: any = {};
  let cut = false;
  try {
    const parsed: unknown = JSON.parse(text);
    json = parsed ?? {};
  } catch {
    json = {};
    cut = text.trim() !== "";
  }
  if (res.status < 200 || res.status > 299) {
    await log(source, new Error(`HTTP ${res.status} ${method} ${path}`), {
      endpoint: path,
      method,
      status: res.status,
      responseBody: await cutBody(json),
    });
  }
  return { res, json, cut };
}

export async function providerFetch(
  path: string,
  options: ProviderFetchOptions = {},
): Promise<ProviderAnswer> {
  const url = destinationUrl(path, options);
  const first = await send(url, path, options);
  const callerAuth = hasHeader(options.headers, "authorization");
  if (first.res.status !== 401 || options.provider !== undefined || callerAuth) return first;
  try {
    if ((await refreshAccessToken()) !== "ok") return first;
    return await send(url, path, options);
  } catch {
    return first;
  }
}
