import { useCallback, useState } from "react";
import { AgreementViewer } from "../agreements/AgreementViewer";
import { ACCOUNT_TEXTS } from "./texts";

/** "登录即代表同意" (or the registration wording) with the three agreement links. */
export function AgreementNote({ lead = ACCOUNT_TEXTS.agreeLogin }: { lead?: string }) {
  const [viewing, setViewing] = useState<string | null>(null);
  const close = useCallback(() => setViewing(null), []);
  const link = (type: string, label: string) => (
    <a className="acct-link" data-agreement={type} onClick={() => setViewing(type)}>
      {label}
    </a>
  );
  return (
    <p className="acct-note">
      {lead}
      {link("user_service", ACCOUNT_TEXTS.agreementUser)}
      {ACCOUNT_TEXTS.agreementSep}
      {link("privacy_policy", ACCOUNT_TEXTS.agreementPrivacy)}
      {ACCOUNT_TEXTS.agreementAnd}
      {link("ai_content", ACCOUNT_TEXTS.agreementAi)}
      {viewing ? <AgreementViewer type={viewing} onClose={close} /> : null}
    </p>
  );
}
