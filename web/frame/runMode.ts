import { hasBridge } from "../bridge/ipc";

/** A query parameter of the page's own address, or null (no window, unparsable address). */
export function queryParam(name: string): string | null {
  try {
    if (typeof window === "undefined") return null;
    return new URL(window.location.href).searchParams.get(name);
  } catch {
    return null;
  }
}

/** Phone mode: the page was opened with `mobile=1`, whether or not a bridge is present. */
export function isMobileMode(): boolean {
  return queryParam("mobile") === "1";
}

// Fixed for the page's life: a change of mode takes a new page load with another address.
export const isDesktopMode: boolean = hasBridge() && !isMobileMode();

/** The `exp` claim of a JSON Web Token, 0 when it cannot be read. */
export function jwtExp(token: string | null | undefined): number {
  try {
    const part = String(token ?? "").split(".")[1];
    if (!part) return 0;
    const b64 = part.replace(/-/g, "+").replace(/_/g, "/");
    const padded = b64 + "=".repeat((4 - (b64.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder().decode(bytes));
    const exp = (claims as { exp?: unknown } | null)?.exp;
    if (exp === undefined) return 0;
    // A numeric text counts as its number; anything that converts to no number gives 0.
    const n = Number(exp);
    return Number.isNaN(n) ? 0 : n;
  } catch {
    return 0;
  }
}
