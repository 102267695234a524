// The frame's window onto the page's main store: the one toast, the settings dialog and its
// deep link, the update records and the screen shown. That store is built floors above the
// frame, so it registers itself here as it is made and the frame never imports it.
import { useStore } from "zustand";

export interface UpdateRecord {
  update: unknown;
  data?: unknown;
  resVersion?: string;
}

export interface FrameHostState {
  view: string;
  toast: string | null;
  settingsOpen: boolean;
  providerDeepLink: string | null;
  forceUpdate: UpdateRecord | null;
  pendingUpdate: UpdateRecord | null;
  showToast: (text: string) => void;
  dismissToast: () => void;
  setSettingsOpen: (open: boolean) => void;
  clearProviderDeepLink: () => void;
  setForceUpdate: (record: UpdateRecord | null) => void;
  setPendingUpdate: (record: UpdateRecord | null) => void;
}

export interface FrameHostStore {
  getState(): FrameHostState;
  getInitialState(): FrameHostState;
  subscribe(listener: (state: FrameHostState, previous: FrameHostState) => void): () => void;
}

let host: FrameHostStore | null = null;

export function registerFrameHost(store: FrameHostStore): void {
  host = store;
}

/** The main store; a frame module reaching it before the store is made is a wiring fault. */
export function frameHost(): FrameHostStore {
  if (!host) throw new Error("frame host used before the main store was made");
  return host;
}

export function useFrameHost<T>(selector: (state: FrameHostState) => T): T {
  return useStore(frameHost(), selector);
}
