import { create } from "zustand";
import { isLoggedIn } from "../api/session";
import { useAccountStore } from "../account/useAccountStore";
import { readText, writeText } from "../storage";
import { fetchMessages, fetchUnreadCount, markMessagesRead } from "./messageApi";
import { normalizeMessages, serverCount, type Message } from "./messageFormat";

export interface MessageState {
  unread: number;
  latestId: number;
  items: Message[];
  hasMore: boolean;
  loading: boolean;
  centerOpen: boolean;
  toast: Message | null;
}

export interface MessageActions {
  refreshUnread: () => Promise<void>;
  openCenter: () => Promise<void>;
  closeCenter: () => void;
  loadMore: () => Promise<void>;
  markRead: (ids: number | number[]) => Promise<void>;
  markAllRead: () => Promise<void>;
  dismissToast: () => void;
  reset: () => void;
}

const INITIAL: MessageState = {
  unread: 0,
  latestId: 0,
  items: [],
  hasMore: false,
  loading: false,
  centerOpen: false,
  toast: null,
};

const LAST_TOAST_KEY = "kelbo:lastMessageToastId";

/** Each user has a last toasted id of their own on this machine. */
function lastToastKey(): string {
  const id = useAccountStore.getState().user?.id;
  return id !== undefined && id !== null && id !== "" ? `${LAST_TOAST_KEY}:${id}` : LAST_TOAST_KEY;
}

function lastToastedId(): number {
  const n = Number(readText(lastToastKey()));
  return Number.isFinite(n) ? n : 0;
}

// Ids this page life has marked read, so re-fetched pages show them read while the server lags.
const locallyReadIds = new Set<number>();
let pollSequence = 0;

export const useMessageStore = create<MessageState & MessageActions>()((set, get) => ({
  ...INITIAL,

  refreshUnread: async () => {
    if (!isLoggedIn()) return;
    const sequence = ++pollSequence;
    const stale = () => sequence !== pollSequence;
    try {
      const count = await fetchUnreadCount();
      if (stale() || !count) return;
      const unread = serverCount(count.unread);
      const latestId = serverCount(count.latestId);
      set({ unread, latestId });
      if (!(unread > 0 && latestId > 0 && latestId > lastToastedId())) return;
      const page = await fetchMessages(1);
      if (stale()) return;
      // Stored before anything is shown, so a message is toasted at most once per user.
      writeText(lastToastKey(), String(latestId));
      const newest = normalizeMessages(page?.items, locallyReadIds)[0];
      if (newest && !newest.read && !get().centerOpen) set({ toast: newest });
    } catch {
      if (!stale() && !isLoggedIn()) get().reset();
    }
  },

  openCenter: async () => {
    set({ centerOpen: true, toast: null });
    if (!isLoggedIn() || get().loading) return;
    set({ loading: true });
    try {
      const page = await fetchMessages(20);
      set((s) => ({
        items: normalizeMessages(page?.items, locallyReadIds),
        hasMore: page?.hasMore === true,
        unread: serverCount(page?.unread, s.unread),
        loading: false,
      }));
    } catch {
      set({ loading: false });
    }
  },

  closeCenter: () => set({ centerOpen: false }),

  loadMore: async () => {
    const { loading, hasMore, items } = get();
    const last = items[items.length - 1];
    if (loading || !hasMore || !isLoggedIn() || !last) return;
    set({ loading: true });
    try {
      const page = await fetchMessages(20, last.id);
      set((s) => {
        const listed = new Set(s.items.map((m) => m.id));
        const fresh = normalizeMessages(page?.items, locallyReadIds).filter(
          (m) => !listed.has(m.id),
        );
        return {
          items: [...s.items, ...fresh],
          hasMore: page?.hasMore === true,
          unread: serverCount(page?.unread, s.unread),
          loading: false,
        };
      });
    } catch {
      set({ loading: false });
    }
  },

  markRead: async (which) => {
    const ids = (Array.isArray(which) ? which : [which])
      .map(Number)
      .filter((id) => Number.isFinite(id) && id > 0);
    if (ids.length === 0 || !isLoggedIn()) return;
    try {
      const answer = await markMessagesRead({ ids });
      for (const id of ids) locallyReadIds.add(id);
      const covered = new Set(ids);
      set((s) => {
        const newlyRead = s.items.filter((m) => covered.has(m.id) && !m.read).length;
        const fromServer = answer?.unread;
        return {
          items: s.items.map((m) => (covered.has(m.id) ? { ...m, read: true } : m)),
          unread:
            fromServer !== undefined ? serverCount(fromServer) : Math.max(0, s.unread - newlyRead),
          toast: s.toast && covered.has(s.toast.id) ? { ...s.toast, read: true } : s.toast,
        };
      });
    } catch {
      // the row stays unread; the next poll shows the truth
    }
  },

  markAllRead: async () => {
    if (!isLoggedIn()) return;
    try {
      const answer = await markMessagesRead({ all: true });
      set((s) => {
        for (const m of s.items) locallyReadIds.add(m.id);
        return {
          items: s.items.map((m) => ({ ...m, read: true })),
          unread: answer?.unread !== undefined ? serverCount(answer.unread) : 0,
        };
      });
    } catch {
      // nothing changes; the button stays available
    }
  },

  dismissToast: () => set({ toast: null }),

  reset: () => {
    locallyReadIds.clear();
    pollSequence++;
    set({ ...INITIAL });
  },
}));
