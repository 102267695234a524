import { useEffect, useState } from "react";
import type { CaptchaAnswer } from "./accountApi";
import { captchaMissing } from "./captchaGuard";
import { handleCaptchaRejected } from "./captchaRejected";
import { isEmail } from "./inputRules";
import { useCaptcha } from "./useCaptcha";
import { useCodeCooldown } from "./useCodeCooldown";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";

/**
 * The e-mail of a form that mails a code, the captcha guarding that mail and the resend
 * countdown. `field` is what the form's SendCodeField needs besides its name and wording.
 */
export function useEmailCode(
  request: (email: string, captcha: CaptchaAnswer | null) => Promise<boolean>,
  initialEmail = "",
) {
  const loading = useAccountStore((s) => s.loading);
  const [email, setEmail] = useState(initialEmail);
  const cooldown = useCodeCooldown();
  const captcha = useCaptcha();
  const { load } = captcha;
  useEffect(() => void load(), [load]);
  const emailOk = isEmail(email);

  const send = async () => {
    if (captchaMissing(captcha)) return;
    if (await request(email, captcha.payload())) {
      cooldown.start();
      void captcha.load();
    } else {
      handleCaptchaRejected(captcha);
    }
  };

  const field = {
    label: ACCOUNT_TEXTS.email,
    type: "email",
    value: email,
    placeholder: ACCOUNT_TEXTS.emailPlaceholder,
    onChange: setEmail,
    canSend: !loading && emailOk,
    cooldown,
    onSend: () => void send(),
  };

  return { email, emailOk, cooldown, captcha, field };
}
