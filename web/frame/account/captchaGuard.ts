import { accountToast } from "./accountToast";
import type { CaptchaState } from "./useCaptcha";
import { ACCOUNT_TEXTS } from "./texts";

/** A shown captcha left empty would only be refused by the server; say so here instead. */
export function captchaMissing(captcha: CaptchaState): boolean {
  if (!captcha.active || captcha.code.trim()) return false;
  accountToast(ACCOUNT_TEXTS.captchaNeeded);
  return true;
}
