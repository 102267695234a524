import { isDesktopMode } from "../../frame/runMode";

export interface RemoteDataChannel {
  base?: string;
  ticket?: string;
  /** A host page's own transport: the browser's fetch arguments and answer. */
  fetch?: (path: string, init?: RequestInit) => Promise<Response>;
}

declare global {
  interface Window {
    __KELBO_REMOTE_DATA__?: RemoteDataChannel;
  }
}

// Computed once: the bridge is present and the page is not in phone mode.
export const isDesktopShell: boolean = isDesktopMode;

export function hasRemoteData(): boolean {
  try {
    const ch = typeof window === "undefined" ? undefined : window.__KELBO_REMOTE_DATA__;
    return (
      !!ch && ((typeof ch.base === "string" && ch.base !== "") || typeof ch.fetch === "function")
    );
  } catch {
    return false;
  }
}

export function isRemoteFileMode(): boolean {
  return !isDesktopShell && hasRemoteData();
}

/** Projects live in folders (desktop, or a phone data channel); otherwise in local storage. */
export function isDiskMode(): boolean {
  return isDesktopShell || hasRemoteData();
}
