import "./agreements.css";
import { useEffect, useState } from "react";
import { Modal } from "../shells/Modal";
import {
  agreementTypeName,
  fetchAgreements,
  formatAgreementDate,
  type Agreement,
} from "./agreementApi";
import { renderAgreementText } from "./AgreementText";
import { AGREEMENT_TEXTS } from "./texts";
import { LAYERS } from "../shells/layers";

type Load =
  | { state: "loading" }
  | { state: "failed"; message: string }
  | { state: "done"; agreement: Agreement | null };

export function versionLine(a: Agreement): string {
  const date = a.publishedAt
    ? `${AGREEMENT_TEXTS.updatedAt}${formatAgreementDate(a.publishedAt)}`
    : "";
  return `${AGREEMENT_TEXTS.version}${a.version ?? ""}${date}`;
}

export function AgreementViewer({
  type,
  onClose,
  zIndex = LAYERS.frameNotice,
}: {
  type: string;
  onClose: () => void;
  zIndex?: number;
}) {
  const [load, setLoad] = useState<Load>({ state: "loading" });

  useEffect(() => {
    let open = true;
    setLoad({ state: "loading" });
    fetchAgreements().then(
      (list) =>
        open && setLoad({ state: "done", agreement: list.find((a) => a.type === type) ?? null }),
      (error: unknown) =>
        open &&
        setLoad({
          state: "failed",
          message: (error instanceof Error && error.message) || AGREEMENT_TEXTS.loadFailed,
        }),
    );
    return () => {
      open = false;
    };
  }, [type]);

  useEffect(() => {
    // Taken before the page's other handlers and stopped, so a dialog below stays open.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopImmediatePropagation();
      e.stopPropagation();
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const agreement = load.state === "done" ? load.agreement : null;
  const title = agreement?.title || agreementTypeName(type);
  return (
    <Modal
      onClose={onClose}
      width={620}
      zIndex={zIndex}
      title={title}
      panelClassName="agreement-viewer"
    >
      {load.state === "loading" ? (
        <div className="agreement-loading">
          <span className="agreement-spinner" />
          {AGREEMENT_TEXTS.loading}
        </div>
      ) : load.state === "failed" ? (
        <p className="agreement-error">{load.message}</p>
      ) : !agreement || !agreement.content ? (
        <p className="agreement-empty">{AGREEMENT_TEXTS.empty}</p>
      ) : (
        <>
          <p className="agreement-version">{versionLine(agreement)}</p>
          <div className="agreement-scroll">{renderAgreementText(agreement.content)}</div>
        </>
      )}
    </Modal>
  );
}
