import { isDesktopMode, jwtExp, queryParam } from "../frame/runMode";
import { readJSON, readText, writeText } from "../frame/storage";

export const RELAY_TICKET_KEY = "kelbo:relayTicket";

/** Sets up the phone data channel from the address or the stored ticket; once per page. */
export function setupRelayDataChannel(): void {
  try {
    if (isDesktopMode || window.__KELBO_REMOTE_DATA__) return;
    const stored = readJSON<{ ticket?: unknown }>(RELAY_TICKET_KEY, {});
    const ticket =
      queryParam("relayTicket") || (typeof stored?.ticket === "string" ? stored.ticket : "");
    if (!ticket) return;
    const token = queryParam("token");
    if (token) {
      const current = readText("varneAuthToken");
      if (!current || jwtExp(token) > jwtExp(current)) writeText("varneAuthToken", token);
    }
    const deviceId = queryParam("deviceId");
    if (deviceId && !readText("varneDeviceId")) writeText("varneDeviceId", deviceId);
    window.__KELBO_REMOTE_DATA__ = { base: queryParam("relayBase") || "/relay/data", ticket };
  } catch {
    // storage errors are ignored; without a channel the page runs in browser mode
  }
}
