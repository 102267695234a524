import { useState, type FormEvent } from "react";
import { isCodeAccount } from "./inputRules";
import { cooldownLabel, useCodeCooldown } from "./useCodeCooldown";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";

export function CodeLoginForm() {
  const loading = useAccountStore((s) => s.loading);
  const error = useAccountStore((s) => s.error);
  const [account, setAccount] = useState("");
  const [code, setCode] = useState("");
  const cooldown = useCodeCooldown();
  const accountOk = isCodeAccount(account);

  const send = async () => {
    if (await useAccountStore.getState().sendLoginCode(account)) cooldown.start();
  };
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (loading || !accountOk || !code.trim()) return;
    await useAccountStore.getState().loginByCode(account, code.trim());
  };

  return (
    <form className="acct-form" onSubmit={submit}>
      <p className="acct-lead">{ACCOUNT_TEXTS.codeLead}</p>
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.account}</span>
        <span className="acct-row">
          <input
            className="acct-input"
            name="codeAccount"
            autoFocus
            value={account}
            placeholder={ACCOUNT_TEXTS.codeAccountPlaceholder}
            onChange={(e) => setAccount(e.target.value)}
          />
          <button
            type="button"
            className="acct-send"
            disabled={loading || !accountOk || cooldown.left > 0}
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
      <label className="acct-field">
        <span className="acct-label">{ACCOUNT_TEXTS.code}</span>
        <input
          className="acct-input"
          name="code"
          value={code}
          placeholder={ACCOUNT_TEXTS.codePlaceholder}
          onChange={(e) => setCode(e.target.value)}
        />
      </label>
      {error ? <p className="acct-error">{error}</p> : null}
      <button
        className="acct-primary"
        type="submit"
        disabled={loading || !accountOk || !code.trim()}
      >
        {loading ? ACCOUNT_TEXTS.loggingIn : ACCOUNT_TEXTS.loginOrRegister}
      </button>
    </form>
  );
}
