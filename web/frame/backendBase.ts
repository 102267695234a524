import { readText } from "./storage";

declare const __KELBO_BACKEND_BASE__: string | undefined;
declare const __KELBO_TEST_BUILD__: boolean | undefined;

// The maker's API server origin is compiled in (KELBO_BACKEND_BASE at build time).
const COMPILED_BASE =
  typeof __KELBO_BACKEND_BASE__ === "string" && __KELBO_BACKEND_BASE__
    ? __KELBO_BACKEND_BASE__
    : "https://api.kelbo.app";

/**
 * Tests point the page at a local fake server in one of two ways, read once per call:
 *   - the window global `__KELBO_BACKEND_BASE__` (set by an init script before the page runs);
 *   - the local-storage key "kelbo:backendBase" (for drivers that can only touch storage), in
 *     builds made for tests only: a value left in storage would outlive the page that wrote it
 *     and receive the sign-in token and every provider key from then on.
 * Only a loopback origin (127.0.0.1, localhost, [::1]) is honoured, so the override can never
 * send tokens or device ids to another host. There is deliberately no query parameter.
 */
export const BACKEND_BASE_OVERRIDE_KEY = "kelbo:backendBase";

declare global {
  interface Window {
    __KELBO_BACKEND_BASE__?: string;
  }
}

export function loopbackOrigin(text: string | null | undefined): string | null {
  if (!text) return null;
  try {
    const url = new URL(text);
    if (url.protocol !== "http:" && url.protocol !== "https:") return null;
    if (!["127.0.0.1", "localhost", "[::1]"].includes(url.hostname)) return null;
    return url.origin;
  } catch {
    return null;
  }
}

/**
 * Whether this page was built for tests (`vite build --mode test`, and the builds of the test
 * runners); read at every call, so that a unit test can stand for a shipped build.
 */
export function isTestBuild(): boolean {
  return typeof __KELBO_TEST_BUILD__ === "boolean" && __KELBO_TEST_BUILD__;
}

export function getBackendBase(): string {
  const fromGlobal = typeof window === "undefined" ? null : window.__KELBO_BACKEND_BASE__;
  const stored = isTestBuild() ? loopbackOrigin(readText(BACKEND_BASE_OVERRIDE_KEY)) : null;
  return loopbackOrigin(fromGlobal) ?? stored ?? COMPILED_BASE;
}

/** "<base>/api/v1" + path. */
export function apiUrl(path: string): string {
  return `${getBackendBase()}/api/v1${path.startsWith("/") ? path : `/${path}`}`;
}
