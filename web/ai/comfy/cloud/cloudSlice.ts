// The cloud actions of the main store: AutoDL's instances with their ComfyUI addresses, its
// balance, power switches, and the instance pool that every screen sees. The store holds the
// cloud fields and stand-in actions; the page's boot puts these actions in their place.
import {
  useAppStore,
  type CloudActions,
  type CloudInstance,
  type StoreGet,
  type StoreSet,
} from "../../../canvas/model/appStore";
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
import { messageOf } from "../../../frame/messageOf";

/** Waits of the cloud actions; tests shorten them. */
export const CLOUD_TIMING = { powerSettleMs: 1500 };

// AutoDL instance id -> its ComfyUI address (null: the lookup failed), for the page's life.
const serviceAddresses = new Map<string, string | null>();

export function resetCloudCacheForTests(): void {
  serviceAddresses.clear();
}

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

function createCloudSlice(set: StoreSet, get: StoreGet): CloudActions {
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

/** Puts the cloud actions into the main store in place of its stand-ins. */
export function installCloudSlice(): void {
  useAppStore.setState(createCloudSlice(useAppStore.setState, useAppStore.getState));
}
