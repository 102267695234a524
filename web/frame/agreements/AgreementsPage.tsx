import "./agreements.css";
import { useCallback, useEffect, useState } from "react";
import { AGREEMENT_TYPES, fetchAgreements, type Agreement } from "./agreementApi";
import { AgreementViewer, versionLine } from "./AgreementViewer";
import { AGREEMENT_TEXTS } from "./texts";

/** The settings page "agreements": the current versions, each opening its full text. */
export function AgreementsPage() {
  const [list, setList] = useState<Agreement[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [viewing, setViewing] = useState<string | null>(null);

  const load = useCallback(() => {
    setError("");
    setLoading(true);
    fetchAgreements().then(
      (items) => {
        setList(items);
        setLoading(false);
      },
      (e: unknown) => {
        setList([]);
        setError((e instanceof Error && e.message) || AGREEMENT_TEXTS.listFailed);
        setLoading(false);
      },
    );
  }, []);

  useEffect(() => load(), [load]);
  const closeViewer = useCallback(() => setViewing(null), []);

  return (
    <div className="agreements-page">
      <p className="settings-desc">{AGREEMENT_TEXTS.pageDescription}</p>
      <section className="settings-card">
        <h3>{AGREEMENT_TEXTS.pageCard}</h3>
        {loading ? (
          <div className="agreement-loading">
            <span className="agreement-spinner" />
            {AGREEMENT_TEXTS.pageLoading}
          </div>
        ) : (
          AGREEMENT_TYPES.map(({ type, name }) => {
            const a = list.find((item) => item.type === type);
            if (!a || !a.content) {
              return (
                <div key={type} className="agreement-row" data-type={type}>
                  <span>{name}</span>
                  <span className="agreement-row-meta">{AGREEMENT_TEXTS.empty}</span>
                </div>
              );
            }
            return (
              <button
                key={type}
                type="button"
                className="agreement-row"
                data-type={type}
                onClick={() => setViewing(type)}
              >
                <span>{a.title || name}</span>
                <span className="agreement-row-meta">{versionLine(a)}</span>
                <span className="agreement-row-more">{AGREEMENT_TEXTS.more}</span>
              </button>
            );
          })
        )}
        {error ? (
          <p className="agreement-error">
            {error}
            <a className="acct-link" onClick={load}>
              {AGREEMENT_TEXTS.retry}
            </a>
          </p>
        ) : null}
      </section>
      {viewing ? <AgreementViewer type={viewing} onClose={closeViewer} /> : null}
    </div>
  );
}
