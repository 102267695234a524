import "./account.css";
import { useState } from "react";
import { Lock } from "lucide-react";
import { Modal } from "../shells/Modal";
import { AgreementNote } from "./AgreementNote";
import { CodeLoginForm } from "./CodeLoginForm";
import { LoginForm } from "./LoginForm";
import { PasswordResetForm } from "./PasswordResetForm";
import { RegisterForm } from "./RegisterForm";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";
import { LAYERS } from "../shells/layers";

type Tab = "password" | "code";

function LoginPanel() {
  const [tab, setTab] = useState<Tab>("password");
  const [resetView, setResetView] = useState(false);
  const toLogin = () => useAccountStore.getState().setDialogMode("login");
  const chooseTab = (next: Tab) => {
    setTab(next);
    setResetView(false);
    toLogin();
  };
  const showReset = (on: boolean) => {
    setResetView(on);
    toLogin();
  };
  return (
    <div className="acct-panel">
      <div className="acct-tabs" role="tablist">
        {(
          [
            ["password", ACCOUNT_TEXTS.tabPassword],
            ["code", ACCOUNT_TEXTS.tabCode],
          ] as const
        ).map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={`acct-tab${tab === id ? " active" : ""}`}
            onClick={() => (tab === id ? undefined : chooseTab(id))}
          >
            {label}
          </button>
        ))}
      </div>
      {resetView ? (
        <PasswordResetForm onBack={() => showReset(false)} />
      ) : tab === "code" ? (
        <CodeLoginForm />
      ) : (
        <LoginForm onForgot={() => showReset(true)} />
      )}
      {resetView ? null : <AgreementNote />}
    </div>
  );
}

/** Sign-in and registration; mounted once by the frame and shown from the account store. */
export function AccountDialog() {
  const dialogOpen = useAccountStore((s) => s.dialogOpen);
  const loggedIn = useAccountStore((s) => s.loggedIn);
  const mode = useAccountStore((s) => s.dialogMode);
  if (!dialogOpen || loggedIn) return null;
  const title = (
    <span className="acct-title">
      <Lock size={16} />
      {mode === "register" ? ACCOUNT_TEXTS.registerTitle : ACCOUNT_TEXTS.loginTitle}
    </span>
  );
  return (
    <Modal
      onClose={() => useAccountStore.getState().closeDialog()}
      width={500}
      zIndex={LAYERS.toolDialog}
      title={title}
    >
      {/* a fresh panel per opening starts on the password tab */}
      {mode === "register" ? <RegisterForm /> : <LoginPanel />}
    </Modal>
  );
}
