// The cloud state of the main store: AutoDL's instances with their ComfyUI addresses, its
// balance, power switches, and the instance pool that every screen sees. The store sits below
// this feature, so the slice adds itself to it when it installs.
import { useAppStore, type StoreGet, type StoreSet } from "../../../canvas/model/appStore";
import type { PoolInstance } from "../../../canvas/model/generationSeam";
import { prunePoolEntries, togglePoolEntry } from "../../catalogue/instancePool";
import { providerKey } from "../../catalogue/providerKeys";
import {
  AUTODL_PROVIDER,
  autodlServiceUrl,
  getAutodlBalance,
  listAutodlInstances,
  setAutodlPower,
  type AutoDlInstance,
  type AutoDlBalance,
} from "../autodlCloud";

export type CloudInstance = AutoDlInstance & { baseUrl: string | null };
export type { AutoDlBalance };

export interface CloudState {
  cloudInstances: CloudInstance[] | null;
  cloudLoading: boolean;
  cloudBusyId: string | null;
  cloudError: string;
  cloudBalance: AutoDlBalance | null;
}

export interface CloudActions {
  togglePoolInstance: (instance: PoolInstance) => void;
  prunePool: (providerId: string, keep: string[]) => void;
  fetchCloudInstances: () => Promise<void>;
  toggleCloudInstance: (instance: CloudInstance | string, on: boolean) => Promise<void>;
}

/** Waits of the cloud actions; tests shorten them. */
export const CLOUD_TIMING = { powerSettleMs: 1500 };

// AutoDL instance id -> its ComfyUI address (null: the lookup failed), for the page's life.
const serviceAddresses = new Map<string, string | null>();

export function resetCloudCacheForTests(): void {
  serviceAddresses.clear();
}

const messageOf = (e: unknown) =>
  e && typeof e === "object" && "message" in e ? String((e as Error).message) : "";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function withAddress(i: AutoDlInstance): Promise<CloudInstance> {
  if (i.status !== "running") {
    serviceAddresses.delete(i.id);
    return { ...i, baseUrl: null };
  }
  if (!serviceAddresses.has(i.id)) {
    let address: string | null = null;
    try {
      address = await autodlServiceUrl(i);
    } catch {
      address = null;
    }
    serviceAddresses.set(i.id, address);
  }
  return { ...i, baseUrl: serviceAddresses.get(i.id) ?? null };
}

export function createCloudSlice(set: StoreSet, get: StoreGet): CloudActions {
  return {
    togglePoolInstance: (instance) => set({ instancePool: togglePoolEntry(instance) }),
    prunePool: (providerId, keep) => set({ instancePool: prunePoolEntries(providerId, keep) }),
    fetchCloudInstances: async () => {
      if (!providerKey(AUTODL_PROVIDER)) {
        set({ cloudInstances: null, cloudBalance: null, cloudError: "" });
        return;
      }
      set({ cloudLoading: true, cloudError: "" });
      try {
        const list = await Promise.all((await listAutodlInstances()).map(withAddress));
        set({ cloudInstances: list, cloudLoading: false });
        get().prunePool(
          AUTODL_PROVIDER,
          list.filter((i) => i.status === "running").map((i) => i.id),
        );
      } catch (error) {
        set({ cloudLoading: false, cloudError: messageOf(error) || "实例列表拉取失败" });
      }
      let balance: AutoDlBalance | null = null;
      try {
        balance = await getAutodlBalance();
      } catch {
        balance = null;
      }
      set({ cloudBalance: balance });
    },
    toggleCloudInstance: async (instance, on) => {
      const id = typeof instance === "string" ? instance : instance.id;
      const via = typeof instance === "string" ? undefined : instance.via;
      set({ cloudBusyId: id, cloudError: "" });
      try {
        await setAutodlPower(id, on, via);
        await sleep(CLOUD_TIMING.powerSettleMs);
        await get().fetchCloudInstances();
      } catch (error) {
        set({ cloudError: messageOf(error) || (on ? "开机失败" : "关机失败") });
      } finally {
        set({ cloudBusyId: null });
      }
    },
  };
}

declare module "../../../canvas/model/appStore" {
  interface StoreExtensions extends CloudState, CloudActions {}
}

/** Puts the cloud state and actions into the main store, once. */
export function installCloudSlice(): void {
  if ("fetchCloudInstances" in useAppStore.getState()) return;
  useAppStore.setState({
    cloudInstances: null,
    cloudLoading: false,
    cloudBusyId: null,
    cloudError: "",
    cloudBalance: null,
    ...createCloudSlice(useAppStore.setState, useAppStore.getState),
  });
}

// Whatever shows or runs the cloud imports this module, so it installs as it loads.
installCloudSlice();
