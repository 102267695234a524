import { accountToast } from "./accountToast";
import type { CaptchaState } from "./useCaptcha";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";

/** After a failed send or registration: a rejected captcha gets a new picture and a toast. */
export function handleCaptchaRejected(captcha: CaptchaState): void {
  const s = useAccountStore.getState();
  if (s.errorCode !== 42210) return;
  void captcha.load();
  accountToast(s.error || ACCOUNT_TEXTS.captchaWrong);
  s.setDialogMode(s.dialogMode);
}
