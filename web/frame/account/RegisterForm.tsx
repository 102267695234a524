import { useState, type FormEvent } from "react";
import { recordConsentAfterRegistration } from "../agreements/agreementApi";
import { AgreementNote } from "./AgreementNote";
import { CaptchaField } from "./CaptchaField";
import { captchaMissing } from "./captchaGuard";
import { handleCaptchaRejected } from "./captchaRejected";
import { SendCodeField, TextField } from "./fields";
import { useAccountStore } from "./useAccountStore";
import { useEmailCode } from "./useEmailCode";
import { ACCOUNT_TEXTS } from "./texts";

export function RegisterForm() {
  const loading = useAccountStore((s) => s.loading);
  const error = useAccountStore((s) => s.error);
  const mail = useEmailCode((to, answer) =>
    useAccountStore.getState().sendRegisterCode(to, answer),
  );
  const { email, captcha } = mail;
  const [emailCode, setEmailCode] = useState("");
  const [password, setPassword] = useState("");
  const [nickname, setNickname] = useState("");
  const canSubmit = mail.emailOk && password !== "" && emailCode.trim() !== "";

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    if (captchaMissing(captcha)) return;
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
      <SendCodeField
        {...mail.field}
        name="registerEmail"
        autoFocus
        sendText={ACCOUNT_TEXTS.sendCode}
        resendText={ACCOUNT_TEXTS.resend}
      />
      <CaptchaField state={captcha} />
      <TextField
        label={ACCOUNT_TEXTS.emailCode}
        name="emailCode"
        value={emailCode}
        placeholder={ACCOUNT_TEXTS.codePlaceholder}
        onChange={setEmailCode}
      />
      <TextField
        label={ACCOUNT_TEXTS.password}
        name="registerPassword"
        type="password"
        value={password}
        placeholder={ACCOUNT_TEXTS.registerPasswordPlaceholder}
        onChange={setPassword}
      />
      <TextField
        label={ACCOUNT_TEXTS.nickname}
        name="nickname"
        value={nickname}
        placeholder={ACCOUNT_TEXTS.nicknamePlaceholder}
        onChange={setNickname}
      />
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
