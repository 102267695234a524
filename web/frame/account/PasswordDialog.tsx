import { Modal } from "../shells/Modal";
import { PasswordResetForm } from "./PasswordResetForm";
import { useAccountStore } from "./useAccountStore";
import { ACCOUNT_TEXTS } from "./texts";
import { LAYERS } from "../shells/layers";

export function PasswordDialog() {
  const email = useAccountStore((s) => s.user?.email ?? "");
  const close = () => useAccountStore.getState().closePassword();
  return (
    <Modal
      onClose={close}
      width={420}
      zIndex={LAYERS.innerDialog}
      title={ACCOUNT_TEXTS.passwordTitle}
    >
      <PasswordResetForm onBack={close} fixedEmail={email} backLabel="" />
    </Modal>
  );
}
