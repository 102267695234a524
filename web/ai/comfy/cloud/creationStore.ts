// Instance creation on Xiangongyun, kept outside the panel: a creation, grab or deployment wait
// goes on after the panel closes, and the reopened panel shows it and can stop it. The probe
// state of the one instance last probed or freed lives here too, since a finished creation
// probes its instance whether or not the panel is open.
import { create } from "zustand";
import { useAppStore } from "../../../canvas/model/appStore";
import { readText, writeText } from "../../../frame/storage";
import { freeInstanceMemory, probeInstance } from "../client";
import { isAbortError } from "../poll";
import {
  XGY_PROVIDER,
  beginCreation,
  grabInstance,
  waitInstanceRunning,
  type LoopClock,
  type XgyGpu,
  type XgyInstance,
} from "../xiangongyun";
import { CREATE_TEXTS as T, PANEL_TEXTS as P } from "./texts";
import { messageOf } from "../../../frame/messageOf";

/** How the panel's views put a machine into the generation pool and take it out. */
export interface PoolMember {
  inPool: (providerId: string, id: string) => boolean;
  toggle: (providerId: string, i: { id: string; name: string; baseUrl: string | null }) => void;
}

export const GRAB_LIMIT_OPTIONS = [10, 30, 60, 120] as const;
const GRAB_LIMIT_KEY = "kelbo:xgGrabLimitMin";

export function readGrabLimit(): number {
  const n = Number(readText(GRAB_LIMIT_KEY));
  return (GRAB_LIMIT_OPTIONS as readonly number[]).includes(n) ? n : 30;
}

const two = (n: number) => String(n).padStart(2, "0");

export function defaultInstanceName(at = new Date()): string {
  return `Kelbo-${two(at.getHours())}:${two(at.getMinutes())}`;
}

export function waitedText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${two(Math.floor(s / 60))}:${two(s % 60)}`;
}

interface CreationStatus {
  busy: boolean;
  ok: boolean;
  text: string;
}

interface ProbeState {
  id: string;
  busy: boolean;
  ok: boolean;
  text: string;
}

interface CreationState {
  pickerOpen: boolean;
  chosen: string[];
  creating: boolean;
  controller: AbortController | null;
  status: CreationStatus | null;
  grabLimit: number;
  /** The panel's error text set by a creation. */
  error: string;
  /** Bumped whenever the Xiangongyun list should be reloaded. */
  listVersion: number;
  probeState: ProbeState | null;
}

interface CreationActions {
  setPickerOpen: (open: boolean) => void;
  toggleModel: (model: string) => void;
  setGrabLimit: (minutes: number) => void;
  setError: (text: string) => void;
  createNow: (gpus: XgyGpu[] | null) => Promise<void>;
  grab: () => Promise<void>;
  stop: () => void;
  probe: (id: string, base: string) => Promise<void>;
  free: (id: string, base: string) => Promise<void>;
  reloadList: () => void;
}

/** Waits of the panel; tests shorten them. */
export const CLOUD_PANEL_TIMING = { refreshMs: 10000, powerSettleMs: 1500 };

/** Time of the creation loops; tests give their own. */
const CREATION_CLOCK: { clock: LoopClock | undefined } = { clock: undefined };

const INITIAL: CreationState = {
  pickerOpen: false,
  chosen: [],
  creating: false,
  controller: null,
  status: null,
  grabLimit: 30,
  error: "",
  listVersion: 0,
  probeState: null,
};

export const useCreationStore = create<CreationState & CreationActions>()((set, get) => {
  const busy = (text: string) => set({ status: { busy: true, ok: false, text } });

  /** The deployment wait, then the pool and the probe. */
  const deployWait = async (id: string, signal: AbortSignal) => {
    busy(T.deploying);
    const ready: XgyInstance = await waitInstanceRunning(id, {
      signal,
      clock: CREATION_CLOCK.clock,
      onStatus: (i) => busy(i.progress > 0 ? T.deployingAt(i.progress) : T.deploying),
    });
    const app = useAppStore.getState();
    const inPool = app.instancePool.some(
      (p) => p.providerId === XGY_PROVIDER && p.instanceId === ready.id,
    );
    if (!inPool && ready.baseUrl)
      app.togglePoolInstance({
        providerId: XGY_PROVIDER,
        instanceId: ready.id,
        name: ready.name,
        baseUrl: ready.baseUrl,
      });
    set({ status: { busy: false, ok: true, text: T.ready }, pickerOpen: false, chosen: [] });
    get().reloadList();
    if (ready.baseUrl) void get().probe(ready.id, ready.baseUrl);
  };

  const run = async (
    start: string,
    body: (signal: AbortSignal) => Promise<string>,
    stoppedText: string,
    failedText: string,
  ) => {
    const controller = new AbortController();
    set({ controller, creating: true, error: "" });
    busy(start);
    try {
      const id = await body(controller.signal);
      await deployWait(id, controller.signal);
    } catch (error) {
      if (controller.signal.aborted || isAbortError(error)) {
        set({ status: { busy: false, ok: false, text: stoppedText } });
        get().reloadList();
      } else set({ error: messageOf(error) || failedText, status: null });
    } finally {
      set({ creating: false, controller: null });
    }
  };

  return {
    ...INITIAL,
    grabLimit: readGrabLimit(),
    setPickerOpen: (pickerOpen) => {
      if (!get().creating) set({ pickerOpen });
    },
    toggleModel: (model) => {
      if (get().creating) return;
      const { chosen } = get();
      set({
        chosen: chosen.includes(model) ? chosen.filter((m) => m !== model) : [...chosen, model],
      });
    },
    setGrabLimit: (minutes) => {
      if (get().creating || !(GRAB_LIMIT_OPTIONS as readonly number[]).includes(minutes)) return;
      set({ grabLimit: minutes });
      writeText(GRAB_LIMIT_KEY, String(minutes));
    },
    setError: (error) => set({ error }),
    createNow: async (gpus) => {
      const { chosen, creating } = get();
      if (chosen.length === 0 || creating) return;
      const first = gpus?.find((g) => g.model === chosen[0]);
      if (!first || first.available <= 0) {
        set({ error: T.noStock });
        return;
      }
      await run(
        T.creating,
        async (signal) => {
          const name = defaultInstanceName();
          const creation = await beginCreation(name, signal);
          return creation.deploy(first.model);
        },
        T.stopped,
        T.createFailed,
      );
    },
    grab: async () => {
      const { chosen, creating, grabLimit } = get();
      if (chosen.length === 0 || creating) return;
      await run(
        T.grabbing,
        async (signal) =>
          (
            await grabInstance({
              models: [...chosen],
              name: defaultInstanceName(),
              signal,
              timeoutMs: grabLimit * 60 * 1000,
              clock: CREATION_CLOCK.clock,
              onStatus: (s) => busy(T.grabWaited(waitedText(s.waitedMs), grabLimit)),
            })
          ).id,
        T.grabStopped,
        T.grabFailed,
      );
    },
    stop: () => get().controller?.abort(),
    probe: async (id, base) => {
      set({ probeState: { id, busy: true, ok: false, text: P.probing } });
      try {
        await probeInstance(base);
        set({ probeState: { id, busy: false, ok: true, text: P.probeOk } });
      } catch (error) {
        set({
          probeState: { id, busy: false, ok: false, text: messageOf(error) || P.probeFailed },
        });
      }
    },
    free: async (id, base) => {
      set({ probeState: { id, busy: true, ok: false, text: P.freeing } });
      try {
        await freeInstanceMemory(base);
        set({ probeState: { id, busy: false, ok: true, text: P.freeOk } });
      } catch (error) {
        set({ probeState: { id, busy: false, ok: false, text: messageOf(error) || P.freeFailed } });
      }
    },
    reloadList: () => set((s) => ({ listVersion: s.listVersion + 1 })),
  };
});

export function resetCreationStoreForTests(): void {
  useCreationStore.getState().controller?.abort();
  useCreationStore.setState({ ...INITIAL, grabLimit: readGrabLimit() });
}
