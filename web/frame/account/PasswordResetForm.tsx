import { useEffect, useRef, useState, type FormEvent } from "react";
import { accountToast } from "./accountToast";
import { CaptchaField } from "./CaptchaField";
import { handleCaptchaRejected } from "./captchaRejected";
import { isEmail, isNewPassword } from "./inputRules";
import { useCaptcha } from "./useCaptcha";
import { cooldownLabel, useCodeCooldown } from "./useCodeCooldown";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";

export const RESET_DONE_MS = 1500;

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
  const [email, setEmail] = useState(fixedEmail);
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [done, setDone] = useState(false);
  const cooldown = useCodeCooldown();
  const captcha = useCaptcha();
  const doneTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const { load } = captcha;

  useEffect(() => {
    void load();
    return () => {
      if (doneTimer.current !== null) clearTimeout(doneTimer.current);
    };
  }, [load]);

  const emailOk = isEmail(email);
  const mismatch = confirm !== "" && confirm !== password;
  const canSubmit =
    emailOk && code.trim() !== "" && isNewPassword(password) && confirm === password;

  const send = async () => {
    if (captcha.active && !captcha.code.trim()) {
      accountToast(ACCOUNT_TEXTS.captchaNeeded);
      return;
    }
    if (await useAccountStore.getState().sendResetCode(email, captcha.payload())) {
      cooldown.start();
      void captcha.load();
    } else {
      handleCaptchaRejected(captcha);
    }
  };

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
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.email}</span>
        <span className="acct-row">
          <input
            className="acct-input"
            name="resetEmail"
            type="email"
            autoFocus
            readOnly={!!fixedEmail}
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
              ACCOUNT_TEXTS.sendReset,
              ACCOUNT_TEXTS.resendReset,
            )}
          </button>
        </span>
      </label>
      <CaptchaField state={captcha} />
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.resetCode}</span>
        <input
          className="acct-input"
          name="resetCode"
          value={code}
          placeholder={ACCOUNT_TEXTS.codePlaceholder}
          onChange={(e) => setCode(e.target.value)}
        />
      </label>
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.newPassword}</span>
        <input
          className="acct-input"
          name="newPassword"
          type="password"
          value={password}
          placeholder={ACCOUNT_TEXTS.newPasswordPlaceholder}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.confirmPassword}</span>
        <input
          className="acct-input"
          name="confirmPassword"
          type="password"
          value={confirm}
          placeholder={ACCOUNT_TEXTS.confirmPlaceholder}
          onChange={(e) => setConfirm(e.target.value)}
        />
      </label>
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
