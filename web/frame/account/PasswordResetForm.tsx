import { useEffect, useRef, useState, type FormEvent } from "react";
import { CaptchaField } from "./CaptchaField";
import { SendCodeField, TextField } from "./fields";
import { isNewPassword } from "./inputRules";
import { useAccountStore } from "./useAccountStore";
import { useEmailCode } from "./useEmailCode";
import { ACCOUNT_TEXTS } from "./texts";

const RESET_DONE_MS = 1500;

export function PasswordResetForm({
  onBack,
  fixedEmail = "",
  backLabel = ACCOUNT_TEXTS.backToLogin,
}: {
  onBack: () => void;
  fixedEmail?: string;
  backLabel?: string;
}) {
  const loading = useAccountStore((s) => s.loading);
  const error = useAccountStore((s) => s.error);
  const mail = useEmailCode(
    (to, answer) => useAccountStore.getState().sendResetCode(to, answer),
    fixedEmail,
  );
  const { email, cooldown, captcha } = mail;
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [done, setDone] = useState(false);
  const doneTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (doneTimer.current !== null) clearTimeout(doneTimer.current);
    },
    [],
  );

  const mismatch = confirm !== "" && confirm !== password;
  const canSubmit =
    mail.emailOk && code.trim() !== "" && isNewPassword(password) && confirm === password;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (loading || !canSubmit) return;
    const ok = await useAccountStore
      .getState()
      .resetPassword({ email: email.trim(), code: code.trim(), newPassword: password });
    if (!ok) return;
    setDone(true);
    doneTimer.current = setTimeout(() => {
      cooldown.clear();
      setCode("");
      setPassword("");
      setConfirm("");
      setDone(false);
      onBack();
    }, RESET_DONE_MS);
  };

  if (done) {
    return (
      <div className="acct-form acct-done">
        <p>{fixedEmail ? ACCOUNT_TEXTS.changedDone : ACCOUNT_TEXTS.resetDone}</p>
        <button type="button" className="acct-primary" onClick={onBack}>
          {fixedEmail ? ACCOUNT_TEXTS.finish : ACCOUNT_TEXTS.goLogin}
        </button>
      </div>
    );
  }

  return (
    <form className="acct-form" onSubmit={submit}>
      <p className="acct-lead">
        {fixedEmail ? ACCOUNT_TEXTS.resetLeadFixed : ACCOUNT_TEXTS.resetLead}
      </p>
      <SendCodeField
        {...mail.field}
        name="resetEmail"
        autoFocus
        readOnly={!!fixedEmail}
        sendText={ACCOUNT_TEXTS.sendReset}
        resendText={ACCOUNT_TEXTS.resendReset}
      />
      <CaptchaField state={captcha} />
      <TextField
        label={ACCOUNT_TEXTS.resetCode}
        name="resetCode"
        value={code}
        placeholder={ACCOUNT_TEXTS.codePlaceholder}
        onChange={setCode}
      />
      <TextField
        label={ACCOUNT_TEXTS.newPassword}
        name="newPassword"
        type="password"
        value={password}
        placeholder={ACCOUNT_TEXTS.newPasswordPlaceholder}
        onChange={setPassword}
      />
      <TextField
        label={ACCOUNT_TEXTS.confirmPassword}
        name="confirmPassword"
        type="password"
        value={confirm}
        placeholder={ACCOUNT_TEXTS.confirmPlaceholder}
        onChange={setConfirm}
      />
      {error ? <p className="acct-error">{error}</p> : null}
      {mismatch ? <p className="acct-error">{ACCOUNT_TEXTS.mismatch}</p> : null}
      <button className="acct-primary" type="submit" disabled={loading || !canSubmit}>
        {loading ? ACCOUNT_TEXTS.resetting : ACCOUNT_TEXTS.confirmReset}
      </button>
      {backLabel ? (
        <p className="acct-foot">
          <a className="acct-link" onClick={onBack}>
            {backLabel}
          </a>
        </p>
      ) : null}
    </form>
  );
}
