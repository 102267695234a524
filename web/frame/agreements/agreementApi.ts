import { getBackendBase } from "../backendBase";
import { getAuthToken } from "../api/session";
import { getDeviceId } from "../deviceId";
import { readJSON, writeJSON } from "../storage";
import { AGREEMENT_TEXTS } from "./texts";
import { messageOf } from "../messageOf";
import { FRAME_TEXTS } from "../frameTexts";

export const AGREEMENT_TYPES = [
  { type: "user_service", name: "用户服务协议" },
  { type: "privacy_policy", name: "隐私政策" },
  { type: "ai_content", name: "AI 生成内容使用规范" },
] as const;

export interface Agreement {
  type?: string;
  version?: string | number;
  title?: string;
  content?: string;
  publishedAt?: string;
}

const AGREED_AGREEMENTS_KEY = "agreedAgreements";
const TIMEOUT_MS = 15_000;

export function agreementTypeName(type: string): string {
  return AGREEMENT_TYPES.find((row) => row.type === type)?.name ?? type;
}

export function formatAgreementDate(text: string): string {
  const date = new Date(text);
  if (!text || Number.isNaN(date.getTime())) return text;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

const hasTypeAndVersion = (
  a: Agreement,
): a is Agreement & { type: string; version: string | number } =>
  typeof a?.type === "string" &&
  a.type !== "" &&
  a.version !== undefined &&
  a.version !== null &&
  String(a.version) !== "";

/** One exchange straight with the server (these two calls do not go through backendRequest). */
async function exchange(
  path: string,
  init: RequestInit,
  failText: (status: number) => string,
): Promise<unknown> {
  const base = getBackendBase();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  let res: Response;
  let text: string;
  try {
    res = await fetch(`${base}/api/v1${path}`, { ...init, signal: controller.signal });
    text = await res.text();
  } catch (cause) {
    throw new Error(AGREEMENT_TEXTS.unreachable(base, messageOf(cause, FRAME_TEXTS.unknownReason)));
  } finally {
    clearTimeout(timer);
  }
  interface Body {
    code?: unknown;
    data?: unknown;
    msg?: unknown;
  }
  let body: Body | null = null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed === "object" && parsed !== null) body = parsed as Body;
  } catch {
    body = null;
  }
  if (!res.ok || !body || body.code !== 0 || body.data === undefined || body.data === null) {
    const msg = typeof body?.msg === "string" && body.msg ? body.msg : "";
    throw new Error(msg || failText(res.status));
  }
  return body.data;
}

export async function fetchAgreements(): Promise<Agreement[]> {
  const data = (await exchange("/agreements", { method: "GET" }, AGREEMENT_TEXTS.fetchFailed)) as {
    items?: unknown;
  };
  return Array.isArray(data?.items) ? (data.items as Agreement[]) : [];
}

export async function recordAgreementConsent(
  agreements: Agreement[],
): Promise<{ recorded: number; [k: string]: unknown }> {
  const items = agreements
    .filter(hasTypeAndVersion)
    .map((a) => ({ type: a.type, version: a.version }));
  if (items.length === 0) return { recorded: 0 };
  const headers: Record<string, string> = {
    "Content-Type": "application/json",
    "X-Device-Id": getDeviceId(),
  };
  const token = getAuthToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  const data = await exchange(
    "/agreements/consent",
    { method: "POST", headers, body: JSON.stringify({ items }) },
    AGREEMENT_TEXTS.consentFailed,
  );
  return (typeof data === "object" && data !== null ? data : { recorded: 0 }) as {
    recorded: number;
  };
}

const isPlainObject = (v: unknown) => typeof v === "object" && v !== null && !Array.isArray(v);

export function readAgreedAgreements(): Record<string, string> {
  return readJSON<Record<string, string>>(AGREED_AGREEMENTS_KEY, {}, isPlainObject);
}

function saveAgreedAgreements(agreements: Agreement[]): void {
  const merged = { ...readAgreedAgreements() };
  for (const a of agreements) if (hasTypeAndVersion(a)) merged[a.type] = String(a.version);
  writeJSON(AGREED_AGREEMENTS_KEY, merged);
}

/** After a registration: consent to the agreements now published; every failure is swallowed. */
export async function recordConsentAfterRegistration(): Promise<void> {
  try {
    const current = (await fetchAgreements()).filter(hasTypeAndVersion);
    if (current.length === 0) return;
    await recordAgreementConsent(current);
    saveAgreedAgreements(current);
  } catch {
    // consent is recorded again at the next registration; nothing to tell the user
  }
}
