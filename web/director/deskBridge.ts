// Captures leave the director here. When the editor around the desk registered a receiver, it
// lands them on its canvas and says how that went; otherwise they go to the host window as one
// message, by app event or window message as the page's address asks.
import { emit } from "../bridge/event";
import { hasBridge } from "../bridge/ipc";
import { messageOf } from "../frame/messageOf";
import { DESK_TEXTS } from "./deskTexts";
import { FRAME_TEXTS } from "../frame/frameTexts";

export const DESK_MESSAGE_TYPE = "corvane:director-desk-captures-sent";
export const DESK_EVENT = "director-desk:message";
/** The `transport` value that selects the app-event channel. */
const APP_EVENT_TRANSPORT = "app-event";
const INSTANCE_ID_MAX = 128;

export interface DeskCapture {
  dataUrl: string;
  fileName: string;
}
interface DirectorDeskMessage {
  type: typeof DESK_MESSAGE_TYPE;
  payload: { captures: DeskCapture[] };
}
interface DeskEnvelope {
  instanceId: string;
  message: DirectorDeskMessage;
}

/** What a receiver made of the captures it was given. */
export interface CaptureReceipt {
  canvasName: string;
  landed: number;
  failures: { name: string; reason: string }[];
}
export type CaptureReceiver = (captures: DeskCapture[]) => Promise<CaptureReceipt>;

let receiver: CaptureReceiver | null = null;

/** The editor's receiver; returns the function that takes it away again. */
export function registerCaptureReceiver(fn: CaptureReceiver): () => void {
  receiver = fn;
  return () => {
    if (receiver === fn) receiver = null;
  };
}

/** Trimmed data URLs, empty ones dropped, unnamed ones numbered by their place in the list. */
export function normaliseCaptures(list: readonly unknown[]): DeskCapture[] {
  const out: DeskCapture[] = [];
  list.forEach((entry, i) => {
    const e = (entry ?? {}) as { dataUrl?: unknown; fileName?: unknown };
    const dataUrl = typeof e.dataUrl === "string" ? e.dataUrl.trim() : "";
    if (!dataUrl) return;
    const name = typeof e.fileName === "string" ? e.fileName.trim() : "";
    out.push({ dataUrl, fileName: name || `director-desk-capture-${i + 1}.png` });
  });
  return out;
}

interface PageAddress {
  search: string;
  origin: string;
}
const pageAddress = (): PageAddress => ({
  search: globalThis.location?.search ?? "",
  origin: globalThis.location?.origin ?? "",
});

let instanceIdCache: string | null = null;
/** Read once from the address, then kept for the life of the page. */
function instanceId(at: PageAddress): string {
  instanceIdCache ??= (new URLSearchParams(at.search).get("instanceId") ?? "").trim();
  return instanceIdCache;
}

function hostOrigin(at: PageAddress = pageAddress()): string {
  const raw = (new URLSearchParams(at.search).get("hostOrigin") ?? "").trim();
  if (!raw) return at.origin;
  try {
    return new URL(raw).origin;
  } catch {
    return at.origin;
  }
}

export type Channel =
  { kind: "app-event"; instanceId: string } | { kind: "window"; origin: string };

export function chooseChannel(at: PageAddress = pageAddress(), bridge = hasBridge()): Channel {
  const params = new URLSearchParams(at.search);
  const id = instanceId(at);
  if (
    params.get("transport") === APP_EVENT_TRANSPORT &&
    bridge &&
    id &&
    id.length <= INSTANCE_ID_MAX
  ) {
    return { kind: "app-event", instanceId: id };
  }
  return { kind: "window", origin: hostOrigin(at) };
}

/** Posts the captures message through the chosen channel; a failed emit rejects. */
async function postToHost(message: DirectorDeskMessage): Promise<void> {
  const channel = chooseChannel();
  if (channel.kind === "app-event") {
    const envelope: DeskEnvelope = { instanceId: channel.instanceId, message };
    try {
      await emit(DESK_EVENT, envelope);
    } catch (error) {
      console.warn(DESK_TEXTS.bridgeLog, error);
      throw error;
    }
    return;
  }
  const target = globalThis.parent ?? globalThis;
  target.postMessage(message, channel.origin);
}

/** The line to show for a receipt. */
export function receiptText(r: CaptureReceipt): string {
  if (r.landed === 0) {
    return DESK_TEXTS.sendFailed(r.failures[0]?.reason ?? DESK_TEXTS.nothingToSend);
  }
  if (r.failures.length === 0) return DESK_TEXTS.sent(r.landed, r.canvasName);
  return DESK_TEXTS.sentPartly(r.landed, r.canvasName, r.failures.length, r.failures[0].reason);
}

/**
 * Sends the captures and resolves with the line to show; null when nothing was left to send.
 * Failures resolve too, as their line: the caller only shows it. `unreadable` names the captures
 * whose pictures could not be read before sending: they count as failures of the send.
 */
export async function sendCapturesToHost(
  list: readonly unknown[],
  unreadable: readonly string[] = [],
): Promise<string | null> {
  const captures = normaliseCaptures(list);
  const lost = unreadable.map((name) => ({ name, reason: DESK_TEXTS.captureUnreadable }));
  if (captures.length === 0) {
    return lost.length > 0 ? DESK_TEXTS.sendFailed(DESK_TEXTS.captureUnreadable) : null;
  }
  try {
    if (receiver) {
      const receipt = await receiver(captures);
      return receiptText({ ...receipt, failures: [...receipt.failures, ...lost] });
    }
    await postToHost({ type: DESK_MESSAGE_TYPE, payload: { captures } });
    return lost.length > 0
      ? DESK_TEXTS.sentToHostPartly(captures.length, lost.length, lost[0].reason)
      : DESK_TEXTS.sentToHost(captures.length);
  } catch (error) {
    return DESK_TEXTS.sendFailed(messageOf(error, FRAME_TEXTS.unknownReason));
  }
}

export function resetDeskBridgeForTests(): void {
  receiver = null;
  instanceIdCache = null;
}
