// The plug-in market dialog: filters, search, pages of rows, a detail view, install and
// uninstall. Mounted by the frame while the plug-in store's `marketOpen` is set.
import { useEffect, useMemo, useState } from "react";
import { Puzzle } from "lucide-react";
import { Modal } from "../../frame/shells/Modal";
import { requireLogin } from "../../frame/account/useAccountStore";
import { useAppStore } from "../../canvas/model/appStore";
import { usePluginStore, type PluginRecord } from "../pluginStore";
import { REF_KIND_LABELS, type RefKindName } from "../catalogue/dialects";
import {
  countMatchingModels,
  hasCap,
  isRunnablePlugin,
  isWorkflowPlugin,
} from "../catalogue/plugins/matching";
import { PLUGIN_CAP_LABELS, PLUGIN_TEXTS as T } from "../catalogue/plugins/texts";
import "./market.css";
import { LAYERS } from "../../frame/shells/layers";
import { messageOf } from "../../frame/messageOf";

const MARKET_PAGE_SIZE = 6;

type Filter = "all" | "installed" | "optimize" | "dialect" | "workflow";

const FILTERS: Array<{
  id: Filter;
  label: string;
  test: (p: PluginRecord, installed: boolean) => boolean;
}> = [
  { id: "all", label: T.all, test: () => true },
  { id: "installed", label: T.installed, test: (_p, i) => i },
  { id: "optimize", label: T.optimize, test: (p) => hasCap(p, "prompt-optimize") },
  { id: "dialect", label: T.dialect, test: (p) => hasCap(p, "dialect") },
  { id: "workflow", label: T.workflow, test: (p) => isWorkflowPlugin(p) },
];

const nameOf = (p: PluginRecord) => String(p.name || p.pluginId);
const str = (v: unknown) => (v === undefined || v === null ? "" : String(v));

function PluginIcon({ plugin, size }: { plugin: PluginRecord; size: number }) {
  const [broken, setBroken] = useState(false);
  const radius = size >= 40 ? 11 : 8;
  const style = { width: size, height: size, borderRadius: radius };
  if (!plugin.iconUrl || broken)
    return (
      <span className="pm-icon pm-icon-empty" style={style}>
        <Puzzle size={Math.round(size * 0.55)} />
      </span>
    );
  return (
    <img
      className="pm-icon"
      style={style}
      src={plugin.iconUrl}
      alt=""
      onError={() => setBroken(true)}
    />
  );
}

interface ActionProps {
  plugin: PluginRecord;
  installed: boolean;
  busy: string | null;
  onInstall: (p: PluginRecord) => void;
  onUninstall: (p: PluginRecord) => void;
}

function PluginAction({ plugin, installed, busy, onInstall, onUninstall }: ActionProps) {
  const mine = busy === plugin.pluginId;
  const stop = (e: React.MouseEvent) => e.stopPropagation();
  if (installed)
    return (
      <span className="pm-action" onClick={stop}>
        <span className="pm-state-ok">{T.installed}</span>
        <button
          type="button"
          className="pm-btn pm-btn-ghost"
          disabled={mine}
          onClick={() => onUninstall(plugin)}
        >
          {mine ? T.busy : T.uninstall}
        </button>
      </span>
    );
  const runnable = isRunnablePlugin(plugin);
  return (
    <span className="pm-action" onClick={stop}>
      <button
        type="button"
        className="pm-btn pm-btn-primary"
        disabled={!runnable || mine}
        title={runnable ? undefined : T.notRunnable}
        onClick={() => onInstall(plugin)}
      >
        {mine ? T.installing : T.install}
      </button>
    </span>
  );
}

function PluginDetail(props: ActionProps & { installedVersion: string }) {
  const { plugin, installed } = props;
  const caps = plugin.capabilities;
  const dialect = plugin.dialect && typeof plugin.dialect === "object" ? plugin.dialect : null;
  const rows = (["image", "video", "audio"] as RefKindName[]).filter(
    (k) => typeof dialect?.[k] === "string" && dialect[k] !== "",
  );
  return (
    <div className="pm-detail">
      <div className="pm-cover">
        <PluginIcon plugin={plugin} size={46} />
        <div>
          <div className="pm-detail-name">
            {nameOf(plugin)}
            {plugin.official ? <span className="pm-official">{T.official}</span> : null}
          </div>
          <div className="pm-detail-meta">
            v{str(plugin.version) || "0.0.0"} · {str(plugin.author) || T.unknownAuthor}
            {isWorkflowPlugin(plugin) && plugin.pluginType === "workflow" ? (
              <span className="pm-pill">{T.workflowPlugin}</span>
            ) : null}
          </div>
          <div className="pm-detail-desc">{str(plugin.description) || T.noDescription}</div>
        </div>
      </div>
      <section className="pm-section">
        <h4>1. {T.appliesTo}</h4>
        <div className="pm-pills">
          {plugin.appliesTo.length > 0
            ? plugin.appliesTo.map((a) => (
                <span key={a} className="pm-pill">
                  {a}
                </span>
              ))
            : T.noAppliesTo}
        </div>
        <div className="pm-hint">{T.appliesHint}</div>
      </section>
      <section className="pm-section">
        <h4>2. {T.capabilities}</h4>
        <div className="pm-pills">
          {caps.length > 0 ? (
            caps.map((c) => (
              <span key={c} className="pm-pill">
                {PLUGIN_CAP_LABELS[c] ?? c}
              </span>
            ))
          ) : plugin.pluginType === "workflow" ? (
            <span className="pm-pill">{T.workflow}</span>
          ) : (
            T.noCapabilities
          )}
        </div>
        {dialect ? (
          <table className="pm-dialect">
            <thead>
              <tr>
                <th>{T.refKind}</th>
                <th>{T.refTemplate}</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((k) => (
                <tr key={k}>
                  <td>{REF_KIND_LABELS[k]}</td>
                  <td>
                    <code>{String(dialect[k])}</code>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : null}
      </section>
      <section className="pm-section">
        <h4>3. {T.state}</h4>
        <div className="pm-status">
          {installed ? (
            <span>{T.installedVersion(props.installedVersion)}</span>
          ) : isRunnablePlugin(plugin) ? (
            <span>{T.notInstalled}</span>
          ) : (
            <span className="pm-warn">{T.notRunnable}</span>
          )}
          <PluginAction {...props} />
        </div>
      </section>
      <div className="pm-foot">{T.foot}</div>
    </div>
  );
}

export function PluginMarket() {
  const { market, installed, loading, error, refresh, setMarketOpen } = usePluginStore();
  const [filter, setFilter] = useState<Filter>("all");
  const [query, setQuery] = useState("");
  const [page, setPage] = useState(1);
  const [detailId, setDetailId] = useState<string | null>(null);
  const close = () => setMarketOpen(false);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const isInstalled = (p: PluginRecord) =>
    Object.prototype.hasOwnProperty.call(installed, p.pluginId);
  const counts = useMemo(
    () =>
      Object.fromEntries(
        FILTERS.map((f) => [f.id, market.filter((p) => f.test(p, isInstalled(p))).length]),
      ) as Record<Filter, number>,
    // eslint-disable-next-line react-hooks/exhaustive-deps -- isInstalled reads only `installed`, which is listed
    [market, installed],
  );
  const needle = query.trim().toLowerCase();
  const test = FILTERS.find((f) => f.id === filter)!.test;
  const matches = market.filter(
    (p) =>
      test(p, isInstalled(p)) &&
      [nameOf(p), str(p.description), str(p.author)].join(" ").toLowerCase().includes(needle),
  );
  const pages = Math.max(1, Math.ceil(matches.length / MARKET_PAGE_SIZE));
  const current = Math.min(page, pages);
  const rows = matches.slice((current - 1) * MARKET_PAGE_SIZE, current * MARKET_PAGE_SIZE);

  const actions = useMarketActions();

  const detail = detailId
    ? (market.find((m) => m.pluginId === detailId) ?? installed[detailId] ?? null)
    : null;

  let body: React.ReactNode;
  if (detail) {
    body = (
      <PluginDetail
        plugin={detail}
        installed={isInstalled(detail)}
        installedVersion={
          str(installed[detail.pluginId]?.version) || str(detail.version) || "0.0.0"
        }
        {...actions}
      />
    );
  } else if (loading && market.length === 0) body = <div className="pm-empty">{T.loading}</div>;
  else if (error && market.length === 0)
    body = (
      <div className="pm-empty">
        <span>{error}</span>
        <button type="button" className="pm-btn pm-btn-ghost" onClick={() => void refresh()}>
          {T.retry}
        </button>
      </div>
    );
  else if (market.length === 0) body = <div className="pm-empty">{T.empty}</div>;
  else if (matches.length === 0) body = <div className="pm-empty">{T.noMatch}</div>;
  else
    body = (
      <MarketList
        rows={rows}
        total={matches.length}
        page={current}
        pages={pages}
        error={error}
        isInstalled={isInstalled}
        actions={actions}
        onPage={setPage}
        onOpen={setDetailId}
      />
    );

  return (
    <Modal
      onClose={close}
      onEscape={close}
      width={780}
      height={600}
      zIndex={LAYERS.toolDialog}
      panelClassName="pm-dialog"
      title={
        <MarketHead
          detail={!!detail}
          query={query}
          onQuery={(q) => {
            setQuery(q);
            setPage(1);
          }}
          onBack={() => setDetailId(null)}
        />
      }
    >
      {detail ? null : (
        <div className="pm-filters">
          {FILTERS.map((f) => (
            <button
              key={f.id}
              type="button"
              className={`pm-pill pm-filter${f.id === filter ? " on" : ""}`}
              data-filter={f.id}
              onClick={() => {
                setFilter(f.id);
                setPage(1);
              }}
            >
              {f.label} {counts[f.id]}
            </button>
          ))}
        </div>
      )}
      {body}
    </Modal>
  );
}

/** Install and uninstall from the market, one at a time, each told as a toast. */
function useMarketActions() {
  const [busy, setBusy] = useState<string | null>(null);
  const toast = (text: string) => useAppStore.getState().showToast(text);
  const onInstall = async (p: PluginRecord) => {
    if (busy) return;
    if (!requireLogin(T.loginReason)) return;
    setBusy(p.pluginId);
    try {
      await usePluginStore.getState().install(p.pluginId);
      toast(T.installedToast(nameOf(p), countMatchingModels(p.appliesTo)));
    } catch (e) {
      toast(messageOf(e, T.installFailed));
    } finally {
      setBusy(null);
    }
  };
  const onUninstall = async (p: PluginRecord) => {
    if (busy) return;
    setBusy(p.pluginId);
    try {
      await usePluginStore.getState().uninstall(p.pluginId);
      toast(T.uninstalledToast(nameOf(p)));
    } catch (e) {
      toast(messageOf(e, T.uninstallFailed));
    } finally {
      setBusy(null);
    }
  };
  return { busy, onInstall, onUninstall };
}

function MarketHead(props: {
  detail: boolean;
  query: string;
  onQuery: (query: string) => void;
  onBack: () => void;
}) {
  if (props.detail)
    return (
      <div className="pm-head">
        <button type="button" className="pm-back" onClick={props.onBack}>
          {T.back}
        </button>
        <span className="pm-head-sub">{T.detail}</span>
      </div>
    );
  return (
    <div className="pm-head">
      <span className="pm-head-name">{T.title}</span>
      <span className="pm-head-sub">{T.subtitle}</span>
      <input
        className="pm-search"
        placeholder={T.search}
        value={props.query}
        onChange={(e) => props.onQuery(e.target.value)}
      />
    </div>
  );
}

/** One page of the market's rows, with the pager under it. */
function MarketList(props: {
  rows: PluginRecord[];
  total: number;
  page: number;
  pages: number;
  error: string | null;
  isInstalled: (p: PluginRecord) => boolean;
  actions: ReturnType<typeof useMarketActions>;
  onPage: (page: number) => void;
  onOpen: (pluginId: string) => void;
}) {
  const { page: current, pages, onPage } = props;
  return (
    <>
      {props.error ? <div className="pm-error-bar">{props.error}</div> : null}
      <div className="pm-rows">
        {props.rows.map((p) => (
          <div key={p.pluginId} className="pm-row" onClick={() => props.onOpen(p.pluginId)}>
            <PluginIcon plugin={p} size={34} />
            <div className="pm-row-main">
              <div>
                <span className="pm-row-name">{nameOf(p)}</span>
                {p.official ? <span className="pm-official">{T.official}</span> : null}
                <span className="pm-version">v{str(p.version) || "0.0.0"}</span>
              </div>
              <div className="pm-row-desc">{str(p.description) || T.noDescription}</div>
            </div>
            <PluginAction plugin={p} installed={props.isInstalled(p)} {...props.actions} />
          </div>
        ))}
      </div>
      <div className="pm-pager">
        <span>{T.total(props.total)}</span>
        <button type="button" disabled={current <= 1} onClick={() => onPage(current - 1)}>
          ‹
        </button>
        {Array.from({ length: pages }, (_, i) => (
          <button
            key={i}
            type="button"
            className={i + 1 === current ? "on" : undefined}
            onClick={() => onPage(i + 1)}
          >
            {i + 1}
          </button>
        ))}
        <button type="button" disabled={current >= pages} onClick={() => onPage(current + 1)}>
          ›
        </button>
      </div>
    </>
  );
}
