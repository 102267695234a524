// The cloud panel's lists: Xiangongyun's machines and balance read on opening and after every
// change, AutoDL's refreshed while a machine runs, and a lone running machine joining an empty
// pool.
import { useEffect, useRef, useState } from "react";
import { useAppStore, type CloudInstance } from "../../../canvas/model/appStore";
import { readAutoPoolOff, writeAutoPoolOff } from "../../catalogue/instancePool";
import { AUTODL_PROVIDER } from "../autodlCloud";
import { XGY_PROVIDER, getXgyBalance, listXgyInstances, type XgyInstance } from "../xiangongyun";
import { CLOUD_PANEL_TIMING, useCreationStore } from "./creationStore";
import { PANEL_TEXTS as T } from "./texts";
import { messageOf } from "../../../frame/messageOf";

export interface XgyState {
  list: XgyInstance[] | null;
  loading: boolean;
  error: string;
  balance: number | null;
}

/** The Xiangongyun list: on opening, when the token comes or goes, after every change made here. */
export function useXgyList(xgyToken: boolean) {
  const [xgy, setXgy] = useState<XgyState>({
    list: null,
    loading: false,
    error: "",
    balance: null,
  });
  const listVersion = useCreationStore((s) => s.listVersion);
  const [localVersion, setLocalVersion] = useState(0);
  const reloadXgy = () => setLocalVersion((v) => v + 1);
  const setXgyError = (error: string) => {
    useCreationStore.getState().setError("");
    setXgy((s) => ({ ...s, error }));
  };
  useEffect(() => {
    if (!xgyToken) {
      setXgy((s) => ({ ...s, list: null, loading: false }));
      return;
    }
    let live = true;
    setXgy((s) => ({ ...s, loading: true, error: "" }));
    Promise.all([listXgyInstances(), getXgyBalance().catch(() => null)]).then(
      ([list, balance]) => {
        if (!live) return;
        setXgy((s) => ({ ...s, list, balance, loading: false }));
        useAppStore.getState().prunePool(
          XGY_PROVIDER,
          list.filter((i) => i.status === "running").map((i) => i.id),
        );
      },
      (error) => {
        if (!live) return;
        setXgy((s) => ({
          ...s,
          list: null,
          loading: false,
          error: messageOf(error) || T.listFailed,
        }));
      },
    );
    return () => {
      live = false;
    };
  }, [xgyToken, listVersion, localVersion]);

  return { xgy, reloadXgy, setXgyError };
}

/** AutoDL: on opening, then every 10 s while a machine runs and no switch is under way. */
export function useAutoDlRefresh(adlToken: boolean) {
  useEffect(() => {
    if (!adlToken) return;
    void useAppStore.getState().fetchCloudInstances();
    const timer = setInterval(() => {
      const s = useAppStore.getState();
      if (!s.cloudBusyId && s.cloudInstances?.some((i) => i.status === "running"))
        void s.fetchCloudInstances();
    }, CLOUD_PANEL_TIMING.refreshMs);
    return () => clearInterval(timer);
  }, [adlToken]);
}

/** A lone running machine with a known address joins an empty pool, unless the user took it out. */
export function useLonePoolJoin(
  xgyToken: boolean,
  adlToken: boolean,
  xgy: XgyState,
  adlList: CloudInstance[] | null,
  adlLoading: boolean,
) {
  const pool = useAppStore((s) => s.instancePool);
  const added = useRef(false);
  useEffect(() => {
    if (!xgyToken && !adlToken) return;
    if (xgyToken && (!xgy.list || xgy.loading)) return;
    if (adlToken && (!adlList || adlLoading)) return;
    const running = [
      ...(xgyToken ? (xgy.list ?? []) : [])
        .filter((i) => i.status === "running")
        .map((i) => ({
          providerId: XGY_PROVIDER,
          id: i.id,
          name: i.name,
          baseUrl: i.baseUrl || null,
        })),
      ...(adlToken ? (adlList ?? []) : [])
        .filter((i) => i.status === "running")
        .map((i) => ({ providerId: AUTODL_PROVIDER, id: i.id, name: i.name, baseUrl: i.baseUrl })),
    ];
    const keys = running.map((r) => `${r.providerId}:${r.id}`);
    const off = readAutoPoolOff();
    const kept = off.filter((k) => keys.includes(k));
    if (kept.length !== off.length) writeAutoPoolOff(kept);
    if (pool.length > 0 || added.current) return;
    const known = running.filter((r) => r.baseUrl);
    if (known.length !== 1) return;
    const lone = known[0];
    if (kept.includes(`${lone.providerId}:${lone.id}`)) return;
    added.current = true;
    useAppStore.getState().togglePoolInstance({
      providerId: lone.providerId,
      instanceId: lone.id,
      name: lone.name,
      baseUrl: lone.baseUrl!,
    });
    void useCreationStore.getState().probe(lone.id, lone.baseUrl!);
  }, [pool.length, xgyToken, adlToken, xgy.list, xgy.loading, adlList, adlLoading]);
}
