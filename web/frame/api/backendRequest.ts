import { apiUrl } from "../backendBase";
import { getDeviceId } from "../deviceId";
import { ApiError } from "./apiError";
import {
  clearSession,
  getAuthToken,
  getRefreshToken,
  setAuthToken,
  setRefreshToken,
} from "./session";
import { sessionHandlers } from "./sessionEvents";
import { API_TEXTS } from "./texts";

export interface RequestOptions {
  method?: string;
  body?: unknown;
  form?: FormData;
  /** Send the access token and renew it on 401; false for the calls made before sign-in. */
  auth?: boolean;
  timeoutMs?: number;
  /** A call the user did not start: never asks the user to sign in. */
  background?: boolean;
}

interface Envelope {
  code?: unknown;
  data?: unknown;
  msg?: unknown;
}

interface Exchange {
  status: number;
  envelope: Envelope;
}

const JSON_TIMEOUT_MS = 15_000;
const FORM_TIMEOUT_MS = 30_000;

const networkError = () => new ApiError(API_TEXTS.network, "NETWORK", 0);

function asEnvelope(value: unknown): Envelope {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as Envelope)
    : {};
}

/** One exchange with the server: headers, time-out, and a body that is never allowed to throw. */
async function sendApiRequest(path: string, options: RequestOptions = {}): Promise<Exchange> {
  const headers: Record<string, string> = { "X-Device-Id": getDeviceId() };
  if (!options.form) headers["Content-Type"] = "application/json";
  if (options.auth !== false) {
    // Read at the moment the exchange is built, so a retry carries the renewed token.
    const token = getAuthToken();
    if (token) headers.Authorization = `Bearer ${token}`;
  }
  const body: BodyInit | undefined = options.form
    ? options.form
    : options.body !== undefined
      ? JSON.stringify(options.body)
      : undefined;
  const controller = new AbortController();
  const timer = setTimeout(
    () => controller.abort(),
    options.timeoutMs ?? (options.form ? FORM_TIMEOUT_MS : JSON_TIMEOUT_MS),
  );
  try {
    const res = await fetch(apiUrl(path), {
      method: options.method ?? "GET",
      headers,
      body,
      signal: controller.signal,
    });
    const text = await res.text();
    let parsed: unknown = {};
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = {};
    }
    return { status: res.status, envelope: asEnvelope(parsed) };
  } catch {
    throw networkError();
  } finally {
    clearTimeout(timer);
  }
}

export type RenewalResult = "ok" | "invalid" | "network";
interface Renewal {
  result: RenewalResult;
  /** The server ended this device's session (code 1009) while renewing. */
  unbound: boolean;
}

let renewal: Promise<Renewal> | null = null;

function onDeviceUnbound(): void {
  clearSession();
  sessionHandlers().deviceUnbound();
}

function onSessionExpired(): void {
  clearSession();
  sessionHandlers().sessionExpired();
}

async function renewOnce(): Promise<Renewal> {
  const refreshToken = getRefreshToken();
  if (!refreshToken) return { result: "invalid", unbound: false };
  let answer: Exchange;
  try {
    answer = await sendApiRequest("/auth/refresh", {
      method: "POST",
      body: { refreshToken },
      auth: false,
      timeoutMs: JSON_TIMEOUT_MS,
    });
  } catch {
    return { result: "network", unbound: false };
  }
  if (answer.envelope.code === 1009) {
    onDeviceUnbound();
    return { result: "invalid", unbound: true };
  }
  if (answer.status === 401) return { result: "invalid", unbound: false };
  const data = asEnvelope(answer.envelope.data) as {
    accessToken?: unknown;
    refreshToken?: unknown;
  };
  if (
    answer.status === 200 &&
    answer.envelope.code === 0 &&
    typeof data.accessToken === "string" &&
    data.accessToken
  ) {
    setAuthToken(data.accessToken);
    if (typeof data.refreshToken === "string" && data.refreshToken)
      setRefreshToken(data.refreshToken);
    return { result: "ok", unbound: false };
  }
  return { result: "network", unbound: false };
}

function renewShared(): Promise<Renewal> {
  renewal ??= renewOnce().finally(() => {
    renewal = null;
  });
  return renewal;
}

/** Renews the access token; at most one renewal runs at a time and every caller gets its outcome. */
export async function refreshAccessToken(): Promise<RenewalResult> {
  return (await renewShared()).result;
}

type Outcome = "expired" | "unbound" | "guest" | null;

const OUTCOME_TEXTS: Record<Exclude<Outcome, null>, string> = {
  expired: API_TEXTS.sessionExpired,
  unbound: API_TEXTS.deviceUnbound,
  guest: API_TEXTS.notSignedIn,
};

/** The one client of the maker's API server: answers the envelope's `data` or throws `ApiError`. */
export async function backendRequest<T = unknown>(
  path: string,
  options: RequestOptions = {},
): Promise<T> {
  let answer = await sendApiRequest(path, options);
  let outcome: Outcome = null;
  if (answer.status === 401 && options.auth !== false) {
    const hadRefreshToken = getRefreshToken() !== "";
    const renewed = await renewShared();
    if (renewed.result === "ok") {
      answer = await sendApiRequest(path, options);
    } else if (renewed.result === "network") {
      throw networkError();
    } else if (hadRefreshToken) {
      if (renewed.unbound) {
        outcome = "unbound";
      } else {
        outcome = "expired";
        // The first of the calls that waited on this renewal ends the session; the rest find it gone.
        if (getRefreshToken()) onSessionExpired();
      }
    } else {
      outcome = "guest";
      clearSession();
      if (!options.background) sessionHandlers().toast(API_TEXTS.notSignedIn);
    }
  }
  const { status, envelope } = answer;
  const data = envelope.data ?? null;
  if (status === 404) throw new ApiError(API_TEXTS.notFound, 4040, 404);
  if (status >= 500) throw new ApiError(API_TEXTS.serverDown, 5000, status);
  const msg = typeof envelope.msg === "string" ? envelope.msg : "";
  if (envelope.code === 1009) {
    onDeviceUnbound();
    throw new ApiError(msg || API_TEXTS.deviceUnbound, 1009, status, data);
  }
  if (envelope.code !== 0) {
    const code = typeof envelope.code === "number" ? envelope.code : -1;
    if (code === 40101 && outcome) throw new ApiError(OUTCOME_TEXTS[outcome], code, status, data);
    throw new ApiError(msg || API_TEXTS.requestFailed(status), code, status, data);
  }
  return envelope.data as T;
}
