import "./runninghub.css";
import { useCallback, useEffect, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { Modal } from "../../frame/shells/Modal";
import { openExternal } from "../../frame/shells/openExternal";
import { readProviderRecord } from "../catalogue/providerKeys";
import {
  RUNNINGHUB_FINANCE,
  RUNNINGHUB_ORIGIN,
  RunningHubClient,
  type AccountStatus,
} from "./client";
import { RH_TEXTS as T } from "./texts";
import { LAYERS } from "../../frame/shells/layers";

/** The user's RunningHub balance, with the links to RunningHub's own pages. */
export function RunningHubPanel({ onClose }: { onClose: () => void }) {
  const key = readProviderRecord("runninghub")?.apiKey ?? "";
  const [account, setAccount] = useState<AccountStatus | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const current = useRef<AbortController | null>(null);

  const refresh = useCallback(() => {
    if (!key) return;
    current.current?.abort();
    const controller = new AbortController();
    current.current = controller;
    setLoading(true);
    setError(null);
    RunningHubClient.getAccountStatus(key, controller.signal).then(
      (a) => {
        if (controller.signal.aborted) return;
        setAccount(a);
        setLoading(false);
      },
      (e: unknown) => {
        if (controller.signal.aborted) return;
        setAccount(null);
        setError(e instanceof Error && e.message ? e.message : T.balanceFailed);
        setLoading(false);
      },
    );
  }, [key]);

  useEffect(() => {
    refresh();
    return () => current.current?.abort();
  }, [refresh]);

  const toSettings = () => {
    onClose();
    useAppStore.getState().openProviderSettings("runninghub");
  };

  return (
    <Modal
      onClose={onClose}
      width={420}
      zIndex={LAYERS.toolDialog}
      title={T.title}
      headExtra={
        key ? (
          <button type="button" className="cp-iconbtn" title={T.refresh} onClick={refresh}>
            ↻
          </button>
        ) : undefined
      }
    >
      {key ? (
        <div className="rh-panel">
          <div className="rh-panel-label">{T.balanceLabel}</div>
          <div className="rh-panel-balance">
            {loading
              ? T.querying
              : account
                ? `${account.currency}${account.balance.toFixed(2)}`
                : T.balanceUnknown}
          </div>
          {error !== null && <div className="cp-error">{error || T.balanceFailed}</div>}
          <p className="rh-panel-note">{T.note}</p>
          <div className="rh-panel-actions">
            <button
              type="button"
              className="rh-site-btn"
              onClick={() => void openExternal(RUNNINGHUB_ORIGIN)}
            >
              {T.site}
            </button>
            <button
              type="button"
              className="rh-recharge-btn"
              onClick={() => void openExternal(RUNNINGHUB_FINANCE)}
            >
              {T.recharge}
            </button>
          </div>
        </div>
      ) : (
        <div className="cp-empty">
          <div>{T.emptyTitle}</div>
          <p>{T.emptyHint}</p>
          <button type="button" onClick={toSettings}>
            {T.goSettings}
          </button>
        </div>
      )}
    </Modal>
  );
}

/** The frame's "runninghub" overlay: the panel while the store says it is open. */
export function RunningHubOverlay() {
  const open = useAppStore((s) => s.runninghubPanelOpen);
  const close = useAppStore((s) => s.setRunninghubPanelOpen);
  return open ? <RunningHubPanel onClose={() => close(false)} /> : null;
}
