import { useState, type FormEvent } from "react";
import { SendCodeField, TextField } from "./fields";
import { isCodeAccount } from "./inputRules";
import { useCodeCooldown } from "./useCodeCooldown";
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
      <SendCodeField
        label={ACCOUNT_TEXTS.account}
        name="codeAccount"
        autoFocus
        value={account}
        placeholder={ACCOUNT_TEXTS.codeAccountPlaceholder}
        onChange={setAccount}
        canSend={!loading && accountOk}
        cooldown={cooldown}
        onSend={() => void send()}
        sendText={ACCOUNT_TEXTS.sendCode}
        resendText={ACCOUNT_TEXTS.resend}
      />
      <TextField
        label={ACCOUNT_TEXTS.code}
        name="code"
        value={code}
        placeholder={ACCOUNT_TEXTS.codePlaceholder}
        onChange={setCode}
      />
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
