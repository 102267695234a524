import { create } from "zustand";

// First slice of the plug-in store: the market overlay flag the frame mounts on, and the
// background refresh the frame starts. Market and user plug-ins arrive with the plug-in issue.
interface PluginState {
  marketOpen: boolean;
  error: string;
  setMarketOpen: (open: boolean) => void;
  refresh: (options?: { background?: boolean }) => Promise<void>;
}

export const usePluginStore = create<PluginState>()((set) => ({
  marketOpen: false,
  error: "",
  setMarketOpen: (marketOpen) => set({ marketOpen }),
  refresh: async () => {},
}));
