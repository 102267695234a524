// The cloud panel's head and side: the pool's badge with its machines and their hosts'
// balances, the list of hosts, and the balance of the host on show.
import type { ReactNode } from "react";
import { useAppStore, type CloudBalance } from "../../../canvas/model/appStore";
import { openExternal } from "../../../frame/shells/openExternal";
import { getRegistry } from "../../catalogue/configLoader";
import { AUTODL_PROVIDER } from "../autodlCloud";
import { XGY_PROVIDER } from "../xiangongyun";
import { AUTODL_RECHARGE_URL, PANEL_TEXTS as T, XGY_HOME_URL } from "./texts";

function rechargeOf(providerId: string): { recharge: string; home: string } {
  const p = getRegistry().providers?.find((x) => x?.id === providerId);
  const home = typeof p?.keyUrl === "string" ? p.keyUrl : "";
  const recharge = (p?.wallet?.rechargeUrl as string | undefined) || home;
  return { recharge, home };
}

/** The pool's size; pointing at it lists its machines and their hosts' balances. */
export function PoolBadge({
  nameOf,
  balanceOf,
}: {
  nameOf: (providerId: string) => string;
  balanceOf: (providerId: string) => number | null;
}) {
  const pool = useAppStore((s) => s.instancePool);
  if (pool.length === 0) return null;
  const poolProviders = [...new Set(pool.map((p) => p.providerId))];
  return (
    <span className="cp-pool" title={T.poolTitle}>
      {T.poolBadge(pool.length)}
      <div className="cp-pool-pop">
        {pool.map((p) => (
          <div className="cp-pool-row" key={`${p.providerId}:${p.instanceId}`}>
            <span className="cp-pool-plat">{nameOf(p.providerId)}</span>
            <span className="cp-pool-name">{p.name || p.instanceId}</span>
          </div>
        ))}
        <div className="cp-pool-foot">
          {poolProviders.map((id) => {
            const bal = balanceOf(id);
            const { recharge, home } = rechargeOf(id);
            return (
              <div className="cp-pool-platrow" key={id}>
                <span className="cp-pool-platname">{nameOf(id)}</span>
                {bal !== null && <span className="cp-pool-bal">¥{bal.toFixed(2)}</span>}
                <span className="cp-pool-links">
                  {recharge && (
                    <a href="#" onClick={(e) => (e.preventDefault(), void openExternal(recharge))}>
                      {T.recharge}
                    </a>
                  )}
                  {home && home !== recharge && (
                    <a href="#" onClick={(e) => (e.preventDefault(), void openExternal(home))}>
                      {T.home}
                    </a>
                  )}
                </span>
              </div>
            );
          })}
        </div>
      </div>
    </span>
  );
}

/** The hosts, each with what runs on it and whether the pool uses it. */
export function ProviderNav({
  providers,
  selected,
  badge,
  onSelect,
}: {
  providers: Array<{ id: string; name: string }>;
  selected: string;
  badge: (id: string) => { text: string; cls: string };
  onSelect: (id: string) => void;
}) {
  const pool = useAppStore((s) => s.instancePool);
  return (
    <div className="cp-nav">
      {providers.map((p) => {
        const b = badge(p.id);
        const gen = pool.some((m) => m.providerId === p.id);
        return (
          <button
            type="button"
            key={p.id}
            className={p.id === selected ? "cp-nav-item on" : "cp-nav-item"}
            onClick={() => onSelect(p.id)}
          >
            <span className="cp-nav-name">
              <span className="cp-nav-txt">{p.name}</span>
              {gen && <span className="cp-nav-gen">{T.genTag}</span>}
            </span>
            <span className={`cp-nav-status ${b.cls}`}>{b.text}</span>
          </button>
        );
      })}
    </div>
  );
}

/** The balance of the host on show, opening its recharge page; none while it is unknown. */
export function balanceButtonOf(
  selected: string,
  adlBalance: CloudBalance | null,
  xgyBalance: number | null,
): ReactNode {
  return selected === AUTODL_PROVIDER && adlBalance && adlBalance.assets !== null ? (
    <button
      type="button"
      className="cp-balance"
      title={T.adlBalanceTitle}
      onClick={() => void openExternal(AUTODL_RECHARGE_URL)}
    >
      {T.balance(adlBalance.assets)}
      {!!adlBalance.voucher && <em> {T.voucher(adlBalance.voucher)}</em>}
    </button>
  ) : selected === XGY_PROVIDER && xgyBalance !== null ? (
    <button
      type="button"
      className="cp-balance"
      title={T.xgyBalanceTitle}
      onClick={() => void openExternal(XGY_HOME_URL)}
    >
      {T.balance(xgyBalance)}
    </button>
  ) : null;
}
