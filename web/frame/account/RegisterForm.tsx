import { useEffect, useState, type FormEvent } from "react";
import { recordConsentAfterRegistration } from "../agreements/agreementApi";
import { accountToast } from "./accountToast";
import { AgreementNote } from "./AgreementNote";
import { CaptchaField } from "./CaptchaField";
import { handleCaptchaRejected } from "./captchaRejected";
import { isEmail } from "./inputRules";
import { useCaptcha } from "./useCaptcha";
import { cooldownLabel, useCodeCooldown } from "./useCodeCooldown";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";

export function RegisterForm() {
  const loading = useAccountStore((s) => s.loading);
  const error = useAccountStore((s) => s.error);
  const [email, setEmail] = useState("");
  const [emailCode, setEmailCode] = useState("");
  const [password, setPassword] = useState("");
  const [nickname, setNickname] = useState("");
  const cooldown = useCodeCooldown();
  const captcha = useCaptcha();
  const { load } = captcha;
  useEffect(() => void load(), [load]);

  const emailOk = isEmail(email);
  const canSubmit = emailOk && password !== "" && emailCode.trim() !== "";

  const send = async () => {
    if (captcha.active && !captcha.code.trim()) {
      accountToast(ACCOUNT_TEXTS.captchaNeeded);
      return;
    }
    if (await useAccountStore.getState().sendRegisterCode(email, captcha.payload())) {
      cooldown.start();
      void captcha.load();
    } else {
      handleCaptchaRejected(captcha);
    }
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    if (captcha.active && !captcha.code.trim()) {
      accountToast(ACCOUNT_TEXTS.captchaNeeded);
      return;
    }
    const answer = captcha.payload();
    const ok = await useAccountStore.getState().signUp({
      email,
      password,
      nickname,
      emailCode,
      captchaKey: answer?.captchaKey,
      captchaCode: answer?.captchaCode,
    });
    if (!ok) {
      handleCaptchaRejected(captcha);
      return;
    }
    // The dialog is already gone; the consent finishes on its own.
    void recordConsentAfterRegistration();
  };

  return (
    <form className="acct-form" onSubmit={submit}>
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.email}</span>
        <span className="acct-row">
          <input
            className="acct-input"
            name="registerEmail"
            type="email"
            autoFocus
            value={email}
            placeholder={ACCOUNT_TEXTS.emailPlaceholder}
            onChange={(e) => setEmail(e.target.value)}
          />
          <button
            type="button"
            className="acct-send"
            disabled={loading || !emailOk || cooldown.left > 0}
            onClick={() => void send()}
          >
            {cooldownLabel(
              cooldown.left,
              cooldown.sent,
              ACCOUNT_TEXTS.sendCode,
              ACCOUNT_TEXTS.resend,
            )}
          </button>
        </span>
      </label>
      <CaptchaField state={captcha} />
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.emailCode}</span>
        <input
          className="acct-input"
          name="emailCode"
          value={emailCode}
          placeholder={ACCOUNT_TEXTS.codePlaceholder}
          onChange={(e) => setEmailCode(e.target.value)}
        />
      </label>
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.password}</span>
        <input
          className="acct-input"
          name="registerPassword"
          type="password"
          value={password}
          placeholder={ACCOUNT_TEXTS.registerPasswordPlaceholder}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.nickname}</span>
        <input
          className="acct-input"
          name="nickname"
          value={nickname}
          placeholder={ACCOUNT_TEXTS.nicknamePlaceholder}
          onChange={(e) => setNickname(e.target.value)}
        />
      </label>
      {error ? <p className="acct-error">{error}</p> : null}
      <AgreementNote lead={ACCOUNT_TEXTS.agreeRegister} />
      <button className="acct-primary" type="submit" disabled={loading || !canSubmit}>
        {loading ? ACCOUNT_TEXTS.registering : ACCOUNT_TEXTS.registerAndLogin}
      </button>
      <p className="acct-foot">
        {ACCOUNT_TEXTS.haveAccount}
        <a className="acct-link" onClick={() => useAccountStore.getState().setDialogMode("login")}>
          {ACCOUNT_TEXTS.loginDirect}
        </a>
      </p>
    </form>
  );
}
