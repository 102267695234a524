import { create } from "zustand";
import { frameHost } from "../frameHost";
import { isApiError } from "../api/apiError";
import { sendClientReport } from "../api/clientReport";
import { isLoggedIn, type SessionRecord, type SessionUser } from "../api/session";
import type { SessionHandlers } from "../api/sessionEvents";
import { API_TEXTS } from "../api/texts";
import { loadStoredTokens } from "../api/tokenStore";
import { accountStart } from "./accountStart";
import * as api from "./accountApi";
import type { CaptchaAnswer } from "./accountApi";
import { ACCOUNT_ERROR_TEXTS, ACCOUNT_TEXTS } from "./texts";

type DialogMode = "login" | "register";

export interface AccountState {
  user: SessionUser | null;
  savedAt: number;
  loggedIn: boolean;
  ready: boolean;
  offline: boolean;
  loading: boolean;
  error: string;
  errorCode: number | string;
  dialogOpen: boolean;
  dialogMode: DialogMode;
  loginReason: string;
  popoverOpen: boolean;
  profileOpen: boolean;
  passwordOpen: boolean;
  infoOpen: boolean;
  unboundNotice: string;
}

interface AccountActions {
  openDialog: (mode?: DialogMode, reason?: string) => void;
  closeDialog: () => void;
  setDialogMode: (mode: DialogMode) => void;
  togglePopover: () => void;
  closePopover: () => void;
  openProfile: () => void;
  closeProfile: () => void;
  openPassword: () => void;
  closePassword: () => void;
  openInfo: () => void;
  closeInfo: () => void;
  hydrate: () => Promise<void>;
  refresh: () => Promise<void>;
  handleDeviceUnbound: () => void;
  handleSessionExpired: () => void;
  signIn: (account: string, password: string, captcha: CaptchaAnswer | null) => Promise<boolean>;
  loginByCode: (account: string, code: string) => Promise<boolean>;
  sendLoginCode: (account: string) => Promise<boolean>;
  sendRegisterCode: (email: string, captcha: CaptchaAnswer | null) => Promise<boolean>;
  signUp: (form: api.RegisterForm) => Promise<boolean>;
  sendResetCode: (email: string, captcha: CaptchaAnswer | null) => Promise<boolean>;
  resetPassword: (form: { email: string; code: string; newPassword: string }) => Promise<boolean>;
  saveProfile: (form: { nickname?: string; avatarFile?: Blob | null }) => Promise<boolean>;
  signOut: () => Promise<void>;
}

export type AccountStore = AccountState & AccountActions;

/** The row of the failure's code, else its own message, else "操作失败". */
export function accountErrorText(error: unknown): string {
  const code = isApiError(error) ? error.code : undefined;
  if (typeof code === "number" && ACCOUNT_ERROR_TEXTS[code]) return ACCOUNT_ERROR_TEXTS[code];
  const message = error instanceof Error ? error.message : "";
  return message || ACCOUNT_TEXTS.failed;
}

// What else follows a sign-in (the catalogue loads the maker's configuration again): those
// features sit above the frame and register here at boot.
const signInListeners = new Set<() => void>();

/** Calls the listener after every sign-in; answers the unregister. */
export function onSignedIn(listener: () => void): () => void {
  signInListeners.add(listener);
  return () => signInListeners.delete(listener);
}

function toast(text: string): void {
  try {
    frameHost().getState().showToast(text);
  } catch {
    // a missing toast never breaks an account action
  }
}

function initialState(): AccountState {
  return {
    ...accountStart(),
    ready: false,
    offline: false,
    loading: false,
    error: "",
    errorCode: 0,
    dialogOpen: false,
    dialogMode: "login",
    loginReason: "",
    popoverOpen: false,
    profileOpen: false,
    passwordOpen: false,
    infoOpen: false,
    unboundNotice: "",
  };
}

const CLOSED_DIALOGS = {
  dialogOpen: false,
  popoverOpen: false,
  profileOpen: false,
  passwordOpen: false,
  infoOpen: false,
};

export const useAccountStore = create<AccountStore>()((set, get) => {
  /** A call started from a dialog: busy flag and error line, never throws. */
  async function dialogCall<T>(
    run: () => Promise<T>,
    onSuccess?: (result: T) => void,
  ): Promise<boolean> {
    set({ loading: true, error: "", errorCode: 0 });
    try {
      const result = await run();
      set({ loading: false });
      onSuccess?.(result);
      return true;
    } catch (error) {
      set({
        loading: false,
        error: accountErrorText(error),
        errorCode: isApiError(error) ? error.code : 0,
      });
      return false;
    }
  }

  function signedIn(record: SessionRecord): void {
    set({
      user: record.user ?? null,
      savedAt: typeof record.savedAt === "number" ? record.savedAt : Date.now(),
      loggedIn: true,
      dialogOpen: false,
    });
    void sendClientReport();
    for (const listener of signInListeners) listener();
  }

  function endedByServer(text: string): void {
    set({ loggedIn: false, user: null, ready: true, popoverOpen: false, unboundNotice: text });
    toast(text);
  }

  return {
    ...initialState(),

    openDialog: (mode = "login", reason = "") =>
      set((s) => ({
        dialogOpen: true,
        dialogMode: mode,
        loginReason: reason,
        error: s.unboundNotice,
        errorCode: 0,
        unboundNotice: "",
      })),
    closeDialog: () => set({ dialogOpen: false, error: "", errorCode: 0, loginReason: "" }),
    setDialogMode: (mode) => set({ dialogMode: mode, error: "", errorCode: 0 }),
    togglePopover: () => set((s) => ({ popoverOpen: !s.popoverOpen })),
    closePopover: () => set({ popoverOpen: false }),
    openProfile: () => set({ profileOpen: true, popoverOpen: false, error: "", errorCode: 0 }),
    closeProfile: () => set({ profileOpen: false, error: "", errorCode: 0 }),
    openPassword: () => set({ passwordOpen: true, popoverOpen: false, error: "", errorCode: 0 }),
    closePassword: () => set({ passwordOpen: false, error: "", errorCode: 0 }),
    openInfo: () => set({ infoOpen: true, popoverOpen: false }),
    closeInfo: () => set({ infoOpen: false }),

    hydrate: async () => {
      // Desktop: the tokens come from the secret store, read once here at boot.
      await loadStoredTokens();
      set({ loggedIn: isLoggedIn() });
      if (!isLoggedIn()) {
        set({ ready: true });
        return;
      }
      try {
        const record = await api.fetchMe({ background: true });
        set({
          user: record.user ?? null,
          savedAt: typeof record.savedAt === "number" ? record.savedAt : Date.now(),
          loggedIn: true,
          offline: false,
          ready: true,
        });
      } catch (error) {
        if (isApiError(error) && (error.code === 1009 || error.status === 401)) {
          set({ loggedIn: false, user: null, ready: true });
        } else {
          set({ ready: true, offline: true });
        }
      }
    },

    refresh: async () => {
      if (!isLoggedIn()) return;
      try {
        const record = await api.fetchMe();
        set((s) => ({
          user: record.user ?? s.user,
          savedAt: typeof record.savedAt === "number" ? record.savedAt : Date.now(),
          loggedIn: true,
        }));
      } catch {
        // the next refresh tries again
      }
    },

    handleDeviceUnbound: () => endedByServer(ACCOUNT_TEXTS.deviceUnbound),
    handleSessionExpired: () => endedByServer(ACCOUNT_TEXTS.sessionExpired),

    signIn: (account, password, captcha) =>
      dialogCall(() => api.login(account.trim(), password, captcha), signedIn),
    loginByCode: (account, code) =>
      dialogCall(() => api.loginByCode(account.trim(), code), signedIn),
    sendLoginCode: (account) => dialogCall(() => api.sendLoginCode(account)),
    sendRegisterCode: (email, captcha) => dialogCall(() => api.sendEmailCode(email, captcha)),
    signUp: (form) => dialogCall(() => api.register(form), signedIn),
    sendResetCode: (email, captcha) => dialogCall(() => api.sendResetCode(email, captcha)),
    resetPassword: ({ email, code, newPassword }) =>
      dialogCall(() => api.resetPassword(email, code, newPassword)),

    saveProfile: ({ nickname, avatarFile }) =>
      dialogCall(async () => {
        let user: SessionUser | null = get().user;
        if (avatarFile) user = (await api.uploadAvatar(avatarFile)).user ?? user;
        if (nickname !== undefined && nickname !== (user?.nickname ?? "")) {
          user = (await api.updateProfile(nickname)).user ?? user;
        }
        set({ user, savedAt: Date.now() });
      }),

    signOut: async () => {
      await api.logout();
      set({ user: null, savedAt: 0, loggedIn: false, ...CLOSED_DIALOGS });
    },
  };
});

/** True when signed in; else opens the sign-in dialog with the caller's reason and answers false. */
export function requireLogin(reason = ""): boolean {
  if (isLoggedIn()) return true;
  useAccountStore.getState().openDialog("login", reason);
  return false;
}

/** What the API client does when the maker ends the session or unbinds this device. */
export const ACCOUNT_SESSION_HANDLERS: SessionHandlers = {
  deviceUnbound: () => useAccountStore.getState().handleDeviceUnbound(),
  sessionExpired: () => useAccountStore.getState().handleSessionExpired(),
  toast,
};

/** Tells the user that sign-in will not be remembered on this machine. */
export const tokensNotRemembered = () => toast(API_TEXTS.notRemembered);
