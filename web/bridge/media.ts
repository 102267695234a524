/**
 * Addresses through which the page shows local files:
 *   assetUrl(path)      "asset://localhost/<percent-encoded absolute path>" — images and fetch();
 *                       answers byte ranges.
 *   localMediaUrl(path) the loopback media address that the host announces as
 *                       window.__KELBO_MEDIA_BASE__, for <audio> and <video>: the web view's media
 *                       player cannot read custom schemes. Falls back to assetUrl without a host.
 */

declare global {
  interface Window {
    __KELBO_MEDIA_BASE__?: string;
  }
}

export const assetUrl = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

export function localMediaUrl(path: string): string {
  const base = typeof window === "undefined" ? undefined : window.__KELBO_MEDIA_BASE__;
  return typeof base === "string" && base ? base + encodeURIComponent(path) : assetUrl(path);
}
