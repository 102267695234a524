import { ApiError } from "../api/apiError";
import { backendRequest } from "../api/backendRequest";
import { deviceInfo } from "../api/deviceInfo";
import {
  clearSession,
  readSession,
  saveSession,
  setAuthToken,
  setRefreshToken,
} from "../api/session";
import type { SessionRecord, SessionUser } from "../api/session";
import { ACCOUNT_TEXTS } from "./texts";

export interface CaptchaAnswer {
  captchaKey: string;
  captchaCode: string;
}

export interface Captcha {
  key?: string;
  svg?: string;
}

interface SignInAnswer {
  accessToken?: unknown;
  refreshToken?: unknown;
  user?: SessionUser | null;
}

const withCaptcha = (body: Record<string, unknown>, captcha?: CaptchaAnswer | null) =>
  captcha?.captchaKey && captcha.captchaCode
    ? { ...body, captchaKey: captcha.captchaKey, captchaCode: captcha.captchaCode }
    : body;

function keepSignIn(answer: SignInAnswer | null, missingTokenText: string): SessionRecord {
  const token = answer?.accessToken;
  if (typeof token !== "string" || !token) throw new ApiError(missingTokenText, -1);
  setAuthToken(token);
  if (typeof answer?.refreshToken === "string" && answer.refreshToken)
    setRefreshToken(answer.refreshToken);
  return saveSession({ user: answer?.user ?? null });
}

export async function fetchCaptcha(): Promise<Captcha> {
  const data = await backendRequest<Captcha | null>("/captcha", { auth: false });
  return data ?? {};
}

function signInBody() {
  const { deviceId, deviceName, os } = deviceInfo();
  return { client: "desktop", deviceId, deviceName, os };
}

export async function login(
  account: string,
  password: string,
  captcha?: CaptchaAnswer | null,
): Promise<SessionRecord> {
  const body = withCaptcha({ account, password, ...signInBody() }, captcha);
  const answer = await backendRequest<SignInAnswer>("/auth/login", {
    method: "POST",
    body,
    auth: false,
  });
  return keepSignIn(answer, ACCOUNT_TEXTS.loginNoToken);
}

export async function sendLoginCode(account: string): Promise<void> {
  await backendRequest("/auth/send-code", {
    method: "POST",
    body: { account: account.trim() },
    auth: false,
  });
}

export async function loginByCode(account: string, code: string): Promise<SessionRecord> {
  const body = { account, code: code.trim(), ...signInBody() };
  const answer = await backendRequest<SignInAnswer>("/auth/login", {
    method: "POST",
    body,
    auth: false,
  });
  return keepSignIn(answer, ACCOUNT_TEXTS.loginNoToken);
}

export async function sendEmailCode(
  email: string,
  captcha?: CaptchaAnswer | null,
): Promise<unknown> {
  const body = withCaptcha({ account: email.trim(), scene: "register" }, captcha);
  return (await backendRequest("/auth/send-code", { method: "POST", body, auth: false })) ?? {};
}

export interface RegisterForm {
  email: string;
  password: string;
  nickname?: string;
  emailCode: string;
  captchaKey?: string;
  captchaCode?: string;
}

export async function register(form: RegisterForm): Promise<SessionRecord> {
  const nickname = (form.nickname ?? "").trim();
  const body = withCaptcha(
    {
      email: form.email.trim(),
      password: form.password,
      ...(nickname ? { nickname } : {}),
      emailCode: form.emailCode.trim(),
    },
    form.captchaKey && form.captchaCode
      ? { captchaKey: form.captchaKey, captchaCode: form.captchaCode }
      : null,
  );
  const answer = await backendRequest<SignInAnswer>("/auth/register", {
    method: "POST",
    body,
    auth: false,
  });
  return keepSignIn(answer, ACCOUNT_TEXTS.registerNoToken);
}

export async function sendResetCode(email: string, captcha?: CaptchaAnswer | null): Promise<void> {
  const body = withCaptcha({ email: email.trim() }, captcha);
  await backendRequest("/auth/password/send-code", { method: "POST", body, auth: false });
}

export async function resetPassword(
  email: string,
  code: string,
  newPassword: string,
): Promise<void> {
  await backendRequest("/auth/password/reset", {
    method: "POST",
    body: { email: email.trim(), code: code.trim(), newPassword },
    auth: false,
  });
}

export async function logout(): Promise<void> {
  try {
    await backendRequest("/auth/logout", { method: "POST", body: {} });
  } catch {
    // the local session ends whatever the server says
  }
  clearSession();
}

export async function fetchMe(options: { background?: boolean } = {}): Promise<SessionRecord> {
  const data = await backendRequest<{ user?: SessionUser; device?: unknown } | null>("/auth/me", {
    background: options.background,
  });
  const patch: Partial<SessionRecord> = {};
  if (data?.user) patch.user = data.user;
  if (data && "device" in data) patch.device = data.device;
  return saveSession(patch);
}

export async function updateProfile(nickname: string): Promise<SessionRecord> {
  const trimmed = nickname.trim();
  const data = await backendRequest<{ user?: SessionUser } | null>("/me/profile", {
    method: "PUT",
    body: { nickname: trimmed },
  });
  const user = data?.user ?? { ...(readSession()?.user ?? {}), nickname: trimmed };
  return saveSession({ user });
}

export async function uploadAvatar(file: Blob): Promise<SessionRecord> {
  const form = new FormData();
  form.append("avatar", file);
  const data = await backendRequest<{ user?: SessionUser; avatarUrl?: string } | null>(
    "/me/avatar",
    {
      method: "POST",
      form,
      timeoutMs: 30_000,
    },
  );
  const stored = readSession()?.user ?? {};
  const user = data?.user ?? (data?.avatarUrl ? { ...stored, avatarUrl: data.avatarUrl } : stored);
  return saveSession({ user });
}
