import { useState, type FormEvent } from "react";
import { accountToast } from "./accountToast";
import { CaptchaField } from "./CaptchaField";
import { captchaMissing } from "./captchaGuard";
import { TextField } from "./fields";
import { useCaptcha } from "./useCaptcha";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";

export function LoginForm({ onForgot }: { onForgot: () => void }) {
  const loginReason = useAccountStore((s) => s.loginReason);
  const loading = useAccountStore((s) => s.loading);
  const error = useAccountStore((s) => s.error);
  const [account, setAccount] = useState("");
  const [password, setPassword] = useState("");
  const [captchaShown, setCaptchaShown] = useState(false);
  const captcha = useCaptcha();
  const filled = account.trim() !== "" && password !== "";

  const clearErrorLine = () => {
    const s = useAccountStore.getState();
    s.setDialogMode(s.dialogMode);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!filled) return;
    if (captchaShown && captchaMissing(captcha)) return;
    const s = useAccountStore.getState();
    const ok = await s.signIn(account, password, captchaShown ? captcha.payload() : null);
    if (ok) {
      setCaptchaShown(false);
      return;
    }
    const { errorCode, error: text } = useAccountStore.getState();
    if (errorCode === 42910) {
      setCaptchaShown(true);
      void captcha.load();
      accountToast(text || ACCOUNT_TEXTS.captchaRequired);
      clearErrorLine();
    } else if (errorCode === 42210) {
      void captcha.load();
      accountToast(text || ACCOUNT_TEXTS.captchaWrong);
      clearErrorLine();
    }
  };

  return (
    <form className="acct-form" onSubmit={submit}>
      {loginReason ? <p className="acct-lead">{loginReason}</p> : null}
      <TextField
        label={ACCOUNT_TEXTS.account}
        name="account"
        autoFocus
        value={account}
        placeholder={ACCOUNT_TEXTS.accountPlaceholder}
        onChange={setAccount}
      />
      <TextField
        label={ACCOUNT_TEXTS.password}
        name="password"
        type="password"
        value={password}
        placeholder={ACCOUNT_TEXTS.passwordPlaceholder}
        onChange={setPassword}
      />
      {captchaShown ? <CaptchaField state={captcha} /> : null}
      {error ? <p className="acct-error">{error}</p> : null}
      <button className="acct-primary" type="submit" disabled={loading || !filled}>
        {loading ? ACCOUNT_TEXTS.loggingIn : ACCOUNT_TEXTS.login}
      </button>
      <p className="acct-foot">
        {ACCOUNT_TEXTS.noAccount}
        <a
          className="acct-link"
          onClick={() => useAccountStore.getState().setDialogMode("register")}
        >
          {ACCOUNT_TEXTS.registerOne}
        </a>
        <span className="acct-dot">{ACCOUNT_TEXTS.dot}</span>
        <a className="acct-link" onClick={onForgot}>
          {ACCOUNT_TEXTS.forgot}
        </a>
      </p>
    </form>
  );
}
