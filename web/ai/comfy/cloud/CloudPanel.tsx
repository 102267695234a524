// The cloud instance panel: the user's machines on Xiangongyun and AutoDL, their power, probe
// and memory, the hosts' balances and help, and which machines form the generation pool.
import "./cloud.css";
import { useMemo, useState } from "react";
import { useAppStore, type CloudInstance } from "../../../canvas/model/appStore";
// The panel drives the cloud slice, which adds itself to the main store as it loads.
import { MoreMenu } from "../../../canvas/view/menus/MoreMenu";
import { Modal } from "../../../frame/shells/Modal";
import { readAutoPoolOff, writeAutoPoolOff } from "../../catalogue/instancePool";
import { listProviders } from "../../catalogue/modelRegistry";
import { providerKey } from "../../catalogue/providerKeys";
import { AUTODL_PROVIDER } from "../autodlCloud";
import { XGY_PROVIDER, setXgyPower, type XgyInstance } from "../xiangongyun";
import { CLOUD_PANEL_TIMING, useCreationStore, type PoolMember } from "./creationStore";
import { LAYERS } from "../../../frame/shells/layers";
import { messageOf } from "../../../frame/messageOf";
import { XgyCreation, useDestroy } from "./XgyCreation";
import { balanceButtonOf, PoolBadge, ProviderNav } from "./CloudPanelHead";
import { useAutoDlRefresh, useLonePoolJoin, useXgyList, type XgyState } from "./cloudPanelLists";
import { CLOUD_HELP, PANEL_TEXTS as T, statusLabel } from "./texts";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface RowProps {
  providerId: string;
  id: string;
  name: string;
  meta: string;
  status: string;
  baseUrl: string | null;
  power: React.ReactNode;
  poolSlot: boolean;
  inPool: boolean;
  onPool: () => void;
  menu: Array<{
    label: string;
    disabled?: boolean;
    tip?: string;
    danger?: boolean;
    onClick: () => void;
  }>;
}

function InstanceRow(p: RowProps) {
  const probe = useCreationStore((s) => s.probeState);
  const mine = probe && probe.id === p.id ? probe : null;
  return (
    <div className="cp-row" data-id={p.id}>
      <span className={`cp-dot ${p.status}`} />
      <div className="cp-info">
        <div className="cp-name">{p.name || T.unnamed}</div>
        <div className="cp-meta">{p.meta}</div>
        {mine && (
          <div className={`cp-probe ${mine.busy ? "" : mine.ok ? "ok" : "bad"}`}>{mine.text}</div>
        )}
      </div>
      <span className={`cp-status ${p.status}`}>{statusLabel(p.status)}</span>
      {p.power}
      {p.poolSlot ? (
        <button
          type="button"
          className={p.inPool ? "cp-act cp-act-pool primary" : "cp-act cp-act-pool"}
          title={p.inPool ? T.inPoolTitle : undefined}
          onClick={p.onPool}
        >
          {p.inPool ? T.inPool : T.addPool}
        </button>
      ) : (
        <span className="cp-act-slot" />
      )}
      <MoreMenu items={p.menu} />
    </div>
  );
}

function PowerButton(props: {
  status: string;
  busy: boolean;
  onSwitch: (on: boolean) => void;
  onRefresh?: () => void;
}) {
  if (props.status === "unknown")
    return props.onRefresh ? (
      <button
        type="button"
        className="cp-act cp-act-pow"
        title={T.refreshTip}
        onClick={props.onRefresh}
      >
        {T.refresh}
      </button>
    ) : null;
  const on = props.status !== "running";
  return (
    <button
      type="button"
      className={on ? "cp-act cp-act-pow primary" : "cp-act cp-act-pow"}
      disabled={props.busy}
      onClick={() => props.onSwitch(on)}
    >
      {props.busy ? T.busy : on ? T.powerOn : T.powerOff}
    </button>
  );
}

function EmptyToken({ providerId, onClose }: { providerId: string; onClose: () => void }) {
  const adl = providerId === AUTODL_PROVIDER;
  return (
    <div className="cp-empty">
      <div>{adl ? T.adlEmptyTitle : T.xgyEmptyTitle}</div>
      <div>{adl ? T.adlEmptyText : T.xgyEmptyText}</div>
      <button
        type="button"
        className="cp-act primary"
        onClick={() => {
          onClose();
          useAppStore.getState().openProviderSettings(providerId);
        }}
      >
        {T.goSettings}
      </button>
    </div>
  );
}

function usePoolMember(): PoolMember {
  const pool = useAppStore((s) => s.instancePool);
  const probe = useCreationStore((s) => s.probeState);
  void probe;
  return {
    inPool: (providerId, id) =>
      pool.some((p) => p.providerId === providerId && p.instanceId === id),
    toggle: (providerId, i) => {
      const was = useAppStore
        .getState()
        .instancePool.some((p) => p.providerId === providerId && p.instanceId === i.id);
      useAppStore.getState().togglePoolInstance({
        providerId,
        instanceId: i.id,
        name: i.name,
        baseUrl: i.baseUrl ?? "",
      });
      const key = `${providerId}:${i.id}`;
      const off = readAutoPoolOff().filter((k) => k !== key);
      writeAutoPoolOff(was ? [...off, key] : off);
      if (!was && i.baseUrl) void useCreationStore.getState().probe(i.id, i.baseUrl);
    },
  };
}

function AutoDlInstanceView({ onClose, member }: { onClose: () => void; member: PoolMember }) {
  const list = useAppStore((s) => s.cloudInstances);
  const loading = useAppStore((s) => s.cloudLoading);
  const error = useAppStore((s) => s.cloudError);
  const busyId = useAppStore((s) => s.cloudBusyId);
  const probeState = useCreationStore((s) => s.probeState);
  if (!providerKey(AUTODL_PROVIDER))
    return <EmptyToken providerId={AUTODL_PROVIDER} onClose={onClose} />;
  const store = useAppStore.getState();
  const creation = useCreationStore.getState();
  return (
    <>
      {error && <div className="cp-error">{error}</div>}
      <div className="cp-list">
        {loading && !list ? (
          <div className="cp-hint">{T.listLoading}</div>
        ) : list && list.length > 0 ? (
          list.map((i: CloudInstance) => {
            const usable = i.status === "running" && !!i.baseUrl;
            const probing = !!probeState && probeState.id === i.id && probeState.busy;
            return (
              <InstanceRow
                key={i.id}
                providerId={AUTODL_PROVIDER}
                id={i.id}
                name={i.name}
                meta={i.spec ? `${i.id} · ${i.spec}` : i.id}
                status={i.status}
                baseUrl={i.baseUrl}
                power={
                  <PowerButton
                    status={i.status}
                    busy={busyId === i.id}
                    onSwitch={(on) => void store.toggleCloudInstance(i, on)}
                    onRefresh={() => void store.fetchCloudInstances()}
                  />
                }
                poolSlot={usable}
                inPool={member.inPool(AUTODL_PROVIDER, i.id)}
                onPool={() => member.toggle(AUTODL_PROVIDER, i)}
                menu={[
                  {
                    label: T.probe,
                    disabled: !usable || probing,
                    tip: usable ? undefined : T.probeTipOff,
                    onClick: () => void creation.probe(i.id, i.baseUrl!),
                  },
                  {
                    label: T.free,
                    disabled: !usable,
                    tip: usable ? T.freeTip : T.freeTipOffAdl,
                    onClick: () => void creation.free(i.id, i.baseUrl!),
                  },
                ]}
              />
            );
          })
        ) : (
          <div className="cp-hint">{T.adlEmptyList}</div>
        )}
      </div>
      <div className="cp-foot">{T.adlFoot}</div>
    </>
  );
}

function XgyInstanceView(props: {
  onClose: () => void;
  member: PoolMember;
  xgy: XgyState;
  setError: (t: string) => void;
  reload: () => void;
}) {
  const { xgy, member } = props;
  const [powerBusy, setPowerBusy] = useState<string | null>(null);
  const pickerOpen = useCreationStore((s) => s.pickerOpen);
  const probeState = useCreationStore((s) => s.probeState);
  const destroy = useDestroy(member, props.setError, props.reload);
  if (!providerKey(XGY_PROVIDER))
    return <EmptyToken providerId={XGY_PROVIDER} onClose={props.onClose} />;
  const creation = useCreationStore.getState();
  const switchPower = async (i: XgyInstance, on: boolean) => {
    setPowerBusy(i.id);
    props.setError("");
    try {
      await setXgyPower(i.id, on);
      await sleep(CLOUD_PANEL_TIMING.powerSettleMs);
      props.reload();
    } catch (error) {
      props.setError(messageOf(error) || T.powerFailed(on));
    } finally {
      setPowerBusy(null);
    }
  };
  return (
    <>
      <XgyCreation error={xgy.error} />
      {!pickerOpen && (
        <>
          {xgy.error && <div className="cp-error">{xgy.error}</div>}
          <div className="cp-list">
            {xgy.loading && !xgy.list ? (
              <div className="cp-hint">{T.listLoading}</div>
            ) : xgy.list && xgy.list.length > 0 ? (
              xgy.list.map((i) => {
                const running = i.status === "running";
                const probing = !!probeState && probeState.id === i.id && probeState.busy;
                const busy = powerBusy === i.id || destroy.busyId === i.id;
                return (
                  <InstanceRow
                    key={i.id}
                    providerId={XGY_PROVIDER}
                    id={i.id}
                    name={i.name}
                    meta={i.baseUrl}
                    status={i.status}
                    baseUrl={i.baseUrl}
                    power={
                      <PowerButton
                        status={i.status}
                        busy={busy}
                        onSwitch={(on) => void switchPower(i, on)}
                      />
                    }
                    poolSlot
                    inPool={member.inPool(XGY_PROVIDER, i.id)}
                    onPool={() => i.baseUrl && member.toggle(XGY_PROVIDER, i)}
                    menu={[
                      {
                        label: T.probe,
                        disabled: probing || !i.baseUrl,
                        onClick: () => void creation.probe(i.id, i.baseUrl),
                      },
                      {
                        label: T.free,
                        disabled: !running || !i.baseUrl,
                        tip: running ? T.freeTip : T.freeTipOffXgy,
                        onClick: () => void creation.free(i.id, i.baseUrl),
                      },
                      {
                        label: T.destroy,
                        danger: true,
                        disabled: busy,
                        tip: T.destroyTip,
                        onClick: () => destroy.ask(i),
                      },
                    ]}
                  />
                );
              })
            ) : (
              <div className="cp-hint">{T.xgyEmptyList}</div>
            )}
          </div>
          <div className="cp-foot">{T.xgyFoot}</div>
        </>
      )}
      {destroy.dialog}
    </>
  );
}

function chooseProvider(ids: string[]): string {
  const { instancePool, cloudInstances } = useAppStore.getState();
  const first = instancePool[0]?.providerId;
  if (first && ids.includes(first)) return first;
  if (ids.includes(AUTODL_PROVIDER) && cloudInstances?.some((i) => i.status === "running"))
    return AUTODL_PROVIDER;
  return ids.find((id) => providerKey(id)) ?? ids[0] ?? "";
}

function CloudPanel({ onClose }: { onClose: () => void }) {
  const providers = useMemo(() => listProviders("cloud"), []);
  const ids = providers.map((p) => p.id);
  const [selected, setSelected] = useState(() => chooseProvider(ids));
  const [helpOpen, setHelpOpen] = useState(false);
  const adlList = useAppStore((s) => s.cloudInstances);
  const adlLoading = useAppStore((s) => s.cloudLoading);
  const adlBalance = useAppStore((s) => s.cloudBalance);
  const creationError = useCreationStore((s) => s.error);
  const member = usePoolMember();
  const xgyToken = !!providerKey(XGY_PROVIDER);
  const adlToken = !!providerKey(AUTODL_PROVIDER);
  const { xgy, reloadXgy, setXgyError } = useXgyList(xgyToken);

  useAutoDlRefresh(adlToken);
  useLonePoolJoin(xgyToken, adlToken, xgy, adlList, adlLoading);

  const badge = (id: string) => {
    if (!providerKey(id)) return { text: T.noKey, cls: "nokey" };
    const list: Array<{ status: string }> | null =
      id === XGY_PROVIDER ? xgy.list : id === AUTODL_PROVIDER ? adlList : [];
    const running = (list ?? []).filter((i) => i.status === "running").length;
    if (running > 0) return { text: T.running(running), cls: "running" };
    if (!list) return { text: T.loading, cls: "" };
    return { text: T.noneRunning, cls: "" };
  };

  const nameOf = (id: string) => providers.find((p) => p.id === id)?.name || id;
  const balanceOf = (id: string): number | null =>
    id === AUTODL_PROVIDER
      ? adlBalance
        ? (adlBalance.assets ?? 0)
        : null
      : id === XGY_PROVIDER
        ? xgy.balance
        : null;

  const headExtra = (
    <>
      <PoolBadge nameOf={nameOf} balanceOf={balanceOf} />
      <button
        type="button"
        className="cp-iconbtn"
        title={T.refreshTitle}
        onClick={() => {
          if (adlToken) void useAppStore.getState().fetchCloudInstances();
          if (xgyToken) reloadXgy();
        }}
      >
        ↻
      </button>
    </>
  );

  const current = providers.find((p) => p.id === selected);
  const help = CLOUD_HELP[selected] ?? [];
  const balanceButton = balanceButtonOf(
    selected,
    adlToken ? adlBalance : null,
    xgyToken ? xgy.balance : null,
  );

  return (
    <Modal
      title={T.title}
      width={680}
      zIndex={LAYERS.raisedDialog}
      panelClassName="cp-dialog"
      onClose={onClose}
      headExtra={headExtra}
    >
      <div className="cp-body">
        <ProviderNav
          providers={providers}
          selected={selected}
          badge={badge}
          onSelect={(id) => {
            setSelected(id);
            setHelpOpen(false);
          }}
        />
        <div className="cp-main" onClick={() => setHelpOpen(false)}>
          {(current?.sub || help.length > 0 || balanceButton) && (
            <div className="cp-desc">
              <span>{current?.sub}</span>
              <span className="cp-desc-right">
                {balanceButton}
                {help.length > 0 && (
                  <button
                    type="button"
                    className={helpOpen ? "cp-helpbtn on" : "cp-helpbtn"}
                    title={T.helpTitle}
                    onClick={(e) => {
                      e.stopPropagation();
                      setHelpOpen((o) => !o);
                    }}
                  >
                    ?
                  </button>
                )}
              </span>
            </div>
          )}
          {helpOpen && (
            <div className="cp-help">
              {help.map((t) => (
                <p key={t}>{t}</p>
              ))}
            </div>
          )}
          {selected === AUTODL_PROVIDER ? (
            <AutoDlInstanceView onClose={onClose} member={member} />
          ) : selected === XGY_PROVIDER ? (
            <XgyInstanceView
              onClose={onClose}
              member={member}
              xgy={{ ...xgy, error: creationError || xgy.error }}
              setError={setXgyError}
              reload={reloadXgy}
            />
          ) : (
            <div className="cp-hint">{T.soon(current?.name ?? "")}</div>
          )}
        </div>
      </div>
    </Modal>
  );
}

/** The frame's "cloud" overlay. */
export function CloudOverlay() {
  const open = useAppStore((s) => s.cloudPanelOpen);
  const close = useAppStore((s) => s.setCloudPanelOpen);
  return open ? <CloudPanel onClose={() => close(false)} /> : null;
}
