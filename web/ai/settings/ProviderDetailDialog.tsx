import { useEffect, useRef, useState } from "react";
import { Modal } from "../../frame/shells/Modal";
import { openExternal } from "../../frame/shells/openExternal";
import { secretState, usesSecretStore } from "../../frame/api/secretStore";
import { describeModel } from "../catalogue/cost";
import { providerModelRows } from "../catalogue/modelRegistry";
import { readProviderRecord, writeProviderRecord } from "../catalogue/providerKeys";
import { PROVIDER_SETTINGS_TEXTS as T } from "../catalogue/texts";
import type { ModelRow, ProviderEntry, SettingsKind } from "../catalogue/types";
import { ProviderHead } from "./ProviderHead";
import { LIST_KEYS, savedRows } from "../catalogue/providerStatus";
import { LAYERS } from "../../frame/shells/layers";

const AUTOSAVE_DELAY_MS = 600;
const AUTOSAVED_SHOW_MS = 1500;
const CLOSE_AFTER_SAVE_MS = 900;

export interface ProviderDetailDialogProps {
  provider: ProviderEntry;
  kind: SettingsKind;
  onClose: () => void;
}

function storageNote(provider: ProviderEntry): string {
  const where = !usesSecretStore()
    ? T.keyStorage.localStorage
    : secretState() === "unavailable"
      ? T.keyStorage.memoryOnly
      : T.keyStorage.secretStore;
  const direct = provider.id === "runninghub" && provider.proxy !== true;
  return `${where}；${direct ? T.keyStorage.direct : T.keyStorage.proxied}`;
}

function ModelRowView({ row, onToggle }: { row: ModelRow; onToggle: () => void }) {
  const tip = row.desc || describeModel(row.id) || T.noDesc;
  const on = row.enabled || row.pinned;
  return (
    <div className="model-row" data-model={row.id}>
      <button
        type="button"
        className={`model-check${on ? " on" : ""}${row.pinned ? " locked" : ""}`}
        title={row.pinned ? T.pinnedTip : row.enabled ? T.disableTip : T.enableTip}
        onClick={() => {
          if (!row.pinned) onToggle();
        }}
      />
      <span className="model-id" title={row.id}>
        {row.id}
      </span>
      <span className="model-alias" title={row.alias}>
        {row.alias}
      </span>
      <span className="model-q" title={tip}>
        ?<span className="model-tip">{tip}</span>
      </span>
    </div>
  );
}

export function ProviderDetailDialog({ provider, kind, onClose }: ProviderDetailDialogProps) {
  const [initial] = useState(() => readProviderRecord(provider.id));
  const [baseUrl, setBaseUrl] = useState<string>(() => initial?.baseUrl ?? provider.baseUrl ?? "");
  const [key, setKey] = useState<string>(() => initial?.apiKey ?? "");
  const [rows, setRows] = useState<ModelRow[]>(() =>
    providerModelRows(savedRows(initial, kind), provider.id, kind),
  );
  const [autosaved, setAutosaved] = useState(false);
  const [saved, setSaved] = useState(false);
  const latest = useRef({ baseUrl, key, rows });
  latest.current = { baseUrl, key, rows };
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const persist = (): boolean => {
    const { baseUrl: url, key: apiKey, rows: current } = latest.current;
    try {
      writeProviderRecord(provider.id, {
        ...(readProviderRecord(provider.id) ?? {}),
        baseUrl: url,
        apiKey: apiKey.trim(),
        [LIST_KEYS[kind]]: current,
      });
      return true;
    } catch (error) {
      console.error("[settings] 供应商配置保存失败", error);
      return false;
    }
  };

  // Every change of the address or the key, and the opening itself, starts the wait again;
  // closing the dialog before it ends saves nothing.
  useEffect(() => {
    if (!key.trim()) return;
    const timer = setTimeout(() => {
      if (persist()) setAutosaved(true);
    }, AUTOSAVE_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- persist reads the latest values from a ref; only an edit of the address or key restarts the wait
  }, [baseUrl, key]);

  useEffect(() => {
    if (!autosaved) return;
    const timer = setTimeout(() => setAutosaved(false), AUTOSAVED_SHOW_MS);
    return () => clearTimeout(timer);
  }, [autosaved]);

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => closeRef.current(), CLOSE_AFTER_SAVE_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  useEscapeFirst(closeRef);

  const toggle = (id: string) =>
    setRows((list) => list.map((r) => (r.id === id ? { ...r, enabled: !r.enabled } : r)));

  const keyLabel = provider.keyLabel || T.defaultKeyLabel;

  return (
    <Modal
      onClose={onClose}
      width={560}
      zIndex={LAYERS.question}
      panelClassName="prov-dialog"
      title={
        <span className="prov-dialog-title">
          <ProviderHead provider={provider} />
        </span>
      }
      footer={
        <>
          {saved ? <span className="settings-saved">{T.saved}</span> : null}
          <button
            type="button"
            className="topbar-btn primary"
            onClick={() => {
              if (persist()) setSaved(true);
            }}
          >
            {T.save}
          </button>
          <button type="button" className="topbar-btn" onClick={onClose}>
            {T.close}
          </button>
        </>
      }
    >
      <div className="prov-form">
        {provider.baseUrl ? (
          <label className="prov-field">
            <span className="prov-label">{T.baseUrlLabel}</span>
            <input
              className="prov-input"
              name="baseUrl"
              value={baseUrl}
              placeholder={T.baseUrlPlaceholder}
              onChange={(e) => setBaseUrl(e.target.value)}
            />
          </label>
        ) : null}
        <label className="prov-field">
          <span className="prov-label">
            {keyLabel}
            <span className={`prov-autosaved${autosaved ? " show" : ""}`}>{T.autosaved}</span>
          </span>
          <input
            className="prov-input"
            name="apiKey"
            type="password"
            autoComplete="off"
            value={key}
            placeholder={
              provider.keyLabel ? T.keyPlaceholder(provider.keyLabel) : T.defaultKeyPlaceholder
            }
            onChange={(e) => setKey(e.target.value)}
          />
        </label>
        <KeyHelp provider={provider} />
        <div className="model-list-head">
          <span className="model-list-title">
            {T.modelList}
            {rows.length > 0 ? T.modelCount(rows.length) : ""}
          </span>
        </div>
        <ModelRows rows={rows} kind={kind} onToggle={toggle} />
      </div>
    </Modal>
  );
}

/** Escape is this dialog's before anyone else's: the settings dialog behind it stays open. */
function useEscapeFirst(closeRef: { current: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [closeRef]);
}

/** Where the key comes from and where it is kept. */
function KeyHelp({ provider }: { provider: ProviderDetailDialogProps["provider"] }) {
  return (
    <div className="prov-keyhelp">
      {provider.keyTip ? <span className="prov-keytip">{provider.keyTip}</span> : null}
      {provider.keyUrl ? (
        <a
          className="prov-keylink"
          href={provider.keyUrl}
          onClick={(e) => {
            e.preventDefault();
            void openExternal(provider.keyUrl ?? "");
          }}
        >
          {provider.keyLinkText}
          {T.linkArrow}
        </a>
      ) : null}
      <span className="prov-keystore">{storageNote(provider)}</span>
    </div>
  );
}

/** The provider's models, in the media kinds' groups where the list is of media models. */
function ModelRows(props: {
  rows: ModelRow[];
  kind: ProviderDetailDialogProps["kind"];
  onToggle: (id: string) => void;
}) {
  const { rows, kind } = props;
  const rowViews = (list: ModelRow[]) =>
    list.map((r) => <ModelRowView key={r.id} row={r} onToggle={() => props.onToggle(r.id)} />);
  return (
    <div className="prov-models-scroll">
      {rows.length === 0 ? (
        <div className="model-empty">{kind === "cloud" ? T.noCloudModels : T.noModels}</div>
      ) : kind === "media" ? (
        T.mediaGroups.map((label) => {
          const group = rows.filter((r) => r.type === label);
          return group.length > 0 ? (
            <div key={label} className="model-group-wrap">
              <div className="model-group">{label}</div>
              {rowViews(group)}
            </div>
          ) : null;
        })
      ) : (
        rowViews(rows)
      )}
    </div>
  );
}
