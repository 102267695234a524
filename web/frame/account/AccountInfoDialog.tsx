import { Modal } from "../shells/Modal";
import { accountToast } from "./accountToast";
import { Avatar, displayName } from "./Avatar";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";
import { LAYERS } from "../shells/layers";

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function AccountInfoDialog() {
  const user = useAccountStore((s) => s.user);
  const close = () => useAccountStore.getState().closeInfo();
  const hasId = user?.id !== undefined && user?.id !== null && user?.id !== "";
  const shownId = user?.publicId || (hasId ? String(user?.id) : "") || ACCOUNT_TEXTS.none;
  const copy = async () =>
    accountToast((await copyText(shownId)) ? ACCOUNT_TEXTS.copied : ACCOUNT_TEXTS.copyFailed);
  return (
    <Modal onClose={close} width={440} zIndex={LAYERS.innerDialog} title={ACCOUNT_TEXTS.infoTitle}>
      <div className="acct-info">
        <div className="acct-info-head">
          <Avatar user={user} size={48} />
          <strong>{displayName(user, ACCOUNT_TEXTS.signedIn)}</strong>
        </div>
        <div className="acct-info-row">
          <span>{ACCOUNT_TEXTS.userId}</span>
          <code className="acct-user-id">{shownId}</code>
          {hasId ? (
            <button type="button" title={ACCOUNT_TEXTS.copyTip} onClick={() => void copy()}>
              {ACCOUNT_TEXTS.copy}
            </button>
          ) : null}
        </div>
        <div className="acct-info-row">
          <span>{ACCOUNT_TEXTS.loginEmail}</span>
          <span>{user?.email || ACCOUNT_TEXTS.none}</span>
        </div>
        <p className="acct-tip">{ACCOUNT_TEXTS.infoTip}</p>
      </div>
    </Modal>
  );
}
