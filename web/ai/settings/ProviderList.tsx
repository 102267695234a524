import { useEffect, useRef, useState } from "react";
import { listProviders } from "../catalogue/modelRegistry";
import { PROVIDER_SETTINGS_TEXTS as T } from "../catalogue/texts";
import type { ProviderEntry, SettingsKind } from "../catalogue/types";
import { ProviderDetailDialog } from "./ProviderDetailDialog";
import { ProviderHead } from "./ProviderHead";
import { providerStatus } from "../catalogue/providerStatus";
import "./providerSettings.css";

export interface ProviderListProps {
  kind: SettingsKind;
  description: string;
  /** The display entries; taken from the catalogue once, when the page mounts, when absent. */
  providers?: ProviderEntry[];
  /** A provider whose dialog opens at once (a deep link). */
  openProviderId?: string | null;
  onDeepLinkUsed?: () => void;
}

export function ProviderList({
  kind,
  description,
  providers,
  openProviderId,
  onDeepLinkUsed,
}: ProviderListProps) {
  const [list] = useState<ProviderEntry[]>(() => providers ?? listProviders(kind));
  const [openId, setOpenId] = useState<string | null>(() =>
    openProviderId && list.some((p) => p.id === openProviderId) ? openProviderId : null,
  );

  // The boundary around a lazily loaded page may hide and show it again, running its effects
  // once more: the deep link is still used only once.
  const linkUsed = useRef(false);
  useEffect(() => {
    if (!openProviderId || linkUsed.current) return;
    linkUsed.current = true;
    if (!list.some((p) => p.id === openProviderId))
      console.warn(T.deepLinkMissing(openProviderId, kind));
    onDeepLinkUsed?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only the id given at mounting counts
  }, []);

  const open = list.find((p) => p.id === openId) ?? null;
  return (
    <div className="prov-page">
      <p className="settings-page-desc">{description}</p>
      {list.length === 0 ? (
        <div className="model-empty">{T.emptyList}</div>
      ) : (
        <div className="prov-list">
          {list.map((p) => {
            const status = providerStatus(p.id, kind);
            return (
              <button
                key={p.id}
                type="button"
                className="prov-row"
                data-provider={p.id}
                onClick={() => setOpenId(p.id)}
              >
                <ProviderHead provider={p} />
                <span className={`prov-status${status.on ? " on" : ""}`}>{status.text}</span>
                <span className="prov-chevron">›</span>
              </button>
            );
          })}
        </div>
      )}
      {open ? (
        <ProviderDetailDialog provider={open} kind={kind} onClose={() => setOpenId(null)} />
      ) : null}
    </div>
  );
}
