// The plug-in store: the market as the maker's server lists it, the account's plug-ins, and the
// installed map this device keeps, so that dialects and optimisers keep working offline.
import { create } from "zustand";
import { isLoggedIn } from "../frame/api/session";
import {
  fetchMarketPlugins,
  fetchMyPlugins,
  installPlugin,
  uninstallPlugin,
  type MinePlugin,
  type PluginRecord,
} from "./catalogue/plugins/pluginApi";
import {
  hasCap,
  installedDialect,
  knowledgeCards,
  matchesAppliesTo,
  mergeInstalled,
  normalizeRecord,
  optimizePlugin,
  readInstalled,
  writeInstalled,
  type InstalledMap,
  type SkillCard,
} from "./catalogue/plugins/matching";
import { PLUGIN_TEXTS } from "./catalogue/plugins/texts";
import type { Dialect } from "./catalogue/dialects";
import { messageOf } from "../frame/messageOf";

export type { PluginRecord };

interface PluginState {
  marketOpen: boolean;
  market: PluginRecord[];
  mine: MinePlugin[];
  installed: InstalledMap;
  loading: boolean;
  error: string;
}

interface PluginActions {
  setMarketOpen: (open: boolean) => void;
  /** True on success, or when a later refresh overtook this one; false on failure. */
  refresh: (options?: { background?: boolean }) => Promise<boolean>;
  install: (pluginId: string) => Promise<void>;
  uninstall: (pluginId: string) => Promise<void>;
  getInstalledDialect: (modelId: string | null | undefined) => Dialect | null;
  getOptimizePlugin: (modelId: string | null | undefined) => PluginRecord | null;
  hasOptimizePluginInMarket: (modelId: string | null | undefined) => boolean;
  getKnowledgePlugins: (modelIds?: string | string[] | null) => SkillCard[];
}

export type PluginStore = PluginState & PluginActions;

const records = (list: unknown[]): PluginRecord[] =>
  list.map((e) => normalizeRecord(e)).filter((e): e is PluginRecord => e !== null);

const mineOf = (list: unknown[]): MinePlugin[] =>
  list
    .filter(
      (e): e is Record<string, unknown> =>
        !!e && typeof e === "object" && !!(e as MinePlugin).pluginId,
    )
    .map((e) => ({
      pluginId: String(e.pluginId),
      version: e.version === undefined ? undefined : String(e.version),
    }));

let refreshSeq = 0;

export const usePluginStore = create<PluginStore>()((set, get) => ({
  marketOpen: false,
  market: [],
  mine: [],
  installed: readInstalled(),
  loading: false,
  error: "",
  setMarketOpen: (marketOpen) => set({ marketOpen }),
  refresh: async ({ background = false } = {}) => {
    const seq = ++refreshSeq;
    set({ loading: true, error: "" });
    try {
      // Signed out there is no account list to ask for: the market is still shown, and the
      // plug-ins installed here keep working until an account says otherwise.
      const signedIn = isLoggedIn();
      const [marketAnswer, mineAnswer] = await Promise.all([
        fetchMarketPlugins(background),
        signedIn ? fetchMyPlugins(background) : null,
      ]);
      if (seq !== refreshSeq) return true;
      const market = records(marketAnswer);
      if (!mineAnswer) {
        set({ market, loading: false });
        return true;
      }
      const mine = mineOf(mineAnswer);
      const installed = mergeInstalled(get().installed, mine, market);
      writeInstalled(installed);
      set({ market, mine, installed, loading: false });
      return true;
    } catch (error) {
      if (seq === refreshSeq) {
        set({ loading: false, error: messageOf(error, PLUGIN_TEXTS.marketFailed) });
      }
      return false;
    }
  },
  install: async (pluginId) => {
    await installPlugin(pluginId);
    const entry = get().market.find((m) => m.pluginId === pluginId);
    if (entry) {
      const installed = { ...get().installed, [pluginId]: { ...entry } };
      writeInstalled(installed);
      set({ installed });
    }
    await get().refresh();
  },
  uninstall: async (pluginId) => {
    await uninstallPlugin(pluginId);
    const installed = { ...get().installed };
    delete installed[pluginId];
    writeInstalled(installed);
    set({ installed });
    await get().refresh();
  },
  getInstalledDialect: (modelId) => installedDialect(get().installed, modelId),
  getOptimizePlugin: (modelId) => optimizePlugin(get().installed, modelId),
  hasOptimizePluginInMarket: (modelId) =>
    get().market.some(
      (m) => hasCap(m, "prompt-optimize") && matchesAppliesTo(m.appliesTo, modelId),
    ),
  getKnowledgePlugins: (modelIds) => knowledgeCards(get().installed, modelIds),
}));
