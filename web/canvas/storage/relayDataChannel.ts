import { isDesktopMode, jwtExp, queryParam } from "../../frame/runMode";
import { readJSON, readText, writeText } from "../../frame/storage";
import { recordLinkError, recordLinkOk } from "./linkStats";
import { REMOTE_NOT_READY } from "./storageTexts";

export const RELAY_TICKET_KEY = "kelbo:relayTicket";
export const DEFAULT_RELAY_BASE = "/relay/data";

/** The stored pairing: the ticket and the relay base it belongs to (the default when absent). */
interface StoredRelayTicket {
  ticket?: unknown;
  base?: unknown;
}

const textOf = (value: unknown) => (typeof value === "string" ? value : "");

/**
 * The ticket and the base to send it to. A ticket only ever goes to the base it came with:
 * one from the address goes to the address's `relayBase`; a stored one goes to the base stored
 * with it, and a link naming another `relayBase` without a ticket of its own gets no channel.
 */
function resolveChannel(): { base: string; ticket: string } | null {
  const queryBase = queryParam("relayBase") || "";
  const queryTicket = queryParam("relayTicket") || "";
  if (queryTicket) return { base: queryBase || DEFAULT_RELAY_BASE, ticket: queryTicket };
  const stored = readJSON<StoredRelayTicket | null>(RELAY_TICKET_KEY, null);
  const ticket = textOf(stored?.ticket);
  if (!ticket) return null;
  const base = textOf(stored?.base) || DEFAULT_RELAY_BASE;
  if (queryBase && queryBase !== base) return null;
  return { base, ticket };
}

/** Sets up the phone data channel from the address or the stored ticket; once per page. */
export function setupRelayDataChannel(): void {
  try {
    if (isDesktopMode || window.__KELBO_REMOTE_DATA__) return;
    const channel = resolveChannel();
    if (!channel) return;
    const token = queryParam("token");
    if (token) {
      const current = readText("varneAuthToken");
      if (!current || jwtExp(token) > jwtExp(current)) writeText("varneAuthToken", token);
    }
    const deviceId = queryParam("deviceId");
    if (deviceId && !readText("varneDeviceId")) writeText("varneDeviceId", deviceId);
    window.__KELBO_REMOTE_DATA__ = channel;
  } catch {
    // storage errors are ignored; without a channel the page runs in browser mode
  }
}

/**
 * One request to the desktop's data service through the phone's channel: the host page's own
 * transport when it gave one, else the relay's data path with the ticket. Every answer, whatever
 * its status, counts as the link working; only a request that gets no answer is a link failure.
 */
export async function remoteFetch(path: string, init?: RequestInit): Promise<Response> {
  const channel = typeof window === "undefined" ? undefined : window.__KELBO_REMOTE_DATA__;
  if (!channel || (typeof channel.fetch !== "function" && !channel.base))
    throw new Error(REMOTE_NOT_READY);
  const started = Date.now();
  try {
    let response: Response;
    if (typeof channel.fetch === "function") {
      response = await channel.fetch(path, init);
    } else {
      let url = String(channel.base).replace(/\/+$/, "") + path;
      if (channel.ticket)
        url += `${url.includes("?") ? "&" : "?"}ticket=${encodeURIComponent(channel.ticket)}`;
      response = await fetch(url, init);
    }
    recordLinkOk(Number(response.headers.get("Content-Length")) || 0, Date.now() - started);
    return response;
  } catch (error) {
    recordLinkError(error);
    throw error;
  }
}
