// The editor's end of the director's "发送到画布": captures become image nodes of the active
// canvas, one undo step, their files in that canvas's image folder, in the middle of the view
// the user last saw of that canvas (the view itself is not mounted while the director is).
import { useAppStore } from "../../canvas/model/appStore";
import { activeCanvas } from "../../canvas/model/canvasChange";
import { lastCanvasZoneSize, viewCentre } from "../../canvas/view/zoneSize";
import { decodeDataUrl } from "../../director/fileStore";
import {
  DESK_EVENT,
  DESK_MESSAGE_TYPE,
  receiptText,
  registerCaptureReceiver,
  type CaptureReceipt,
  type DeskCapture,
} from "../../director/deskBridge";
import { DESK_TEXTS } from "../../director/deskTexts";
import { listen } from "../../bridge/event";
import { hasBridge } from "../../bridge/ipc";
import { messageOf } from "../../frame/messageOf";
import { FRAME_TEXTS } from "../../frame/frameTexts";

const CAPTURE_MAX_BYTES = 32 * 1024 * 1024;
const PNG_PREFIX = /^data:image\/png[;,]/i;

type Decoded = { file: File } | { name: string; reason: string };

function decodeCapture(c: DeskCapture): Decoded {
  if (!PNG_PREFIX.test(c.dataUrl)) return { name: c.fileName, reason: DESK_TEXTS.notPng };
  // Base64 holds three bytes in four characters: too long a text is refused before decoding.
  if (c.dataUrl.length > (CAPTURE_MAX_BYTES / 3) * 4 + 64) {
    return { name: c.fileName, reason: DESK_TEXTS.tooLarge };
  }
  const blob = decodeDataUrl(c.dataUrl);
  if (!blob) return { name: c.fileName, reason: DESK_TEXTS.captureUnreadable };
  if (blob.size > CAPTURE_MAX_BYTES) return { name: c.fileName, reason: DESK_TEXTS.tooLarge };
  const fileName = /\.png$/i.test(c.fileName) ? c.fileName : `${c.fileName}.png`;
  return { file: new File([blob], fileName, { type: "image/png" }) };
}

async function landCapturesOnCanvas(captures: DeskCapture[]): Promise<CaptureReceipt> {
  const s = useAppStore.getState();
  const canvas = activeCanvas(s);
  if (!canvas) throw new Error(DESK_TEXTS.noCanvas);
  const decoded = captures.map(decodeCapture);
  const failures = decoded.filter((d): d is { name: string; reason: string } => !("file" in d));
  const files = decoded.filter((d): d is { file: File } => "file" in d).map((d) => d.file);
  if (files.length === 0) return { canvasName: canvas.name, landed: 0, failures };
  const at = viewCentre(canvas.viewportSet ? canvas.viewport : null, lastCanvasZoneSize());
  const report = await s.importFilesReport(files, at);
  return {
    canvasName: canvas.name,
    landed: report.landed,
    failures: [...failures, ...report.failures],
  };
}

/**
 * A captures message from another director instance, as the app event carries it.
 * @public Read by its test through a module loaded afresh.
 */
export function capturesOfEnvelope(payload: unknown): DeskCapture[] | null {
  const message = (payload as { message?: { type?: unknown; payload?: unknown } } | null)?.message;
  if (!message || message.type !== DESK_MESSAGE_TYPE) return null;
  const list = (message.payload as { captures?: unknown } | undefined)?.captures;
  if (!Array.isArray(list)) return null;
  return list.filter(
    (c): c is DeskCapture => !!c && typeof c.dataUrl === "string" && typeof c.fileName === "string",
  );
}

/** Registers the receiver and, in the desktop, listens for the app event; returns the undo. */
export function installDeskReceiver(): () => void {
  const stops: (() => void)[] = [registerCaptureReceiver(landCapturesOnCanvas)];
  if (hasBridge()) {
    let gone = false;
    void Promise.resolve(
      listen(DESK_EVENT, (payload) => {
        const captures = capturesOfEnvelope(payload);
        if (!captures || captures.length === 0) return;
        landCapturesOnCanvas(captures)
          .then((r) => useAppStore.getState().showToast(receiptText(r)))
          .catch((e: unknown) =>
            useAppStore
              .getState()
              .showToast(DESK_TEXTS.sendFailed(messageOf(e, FRAME_TEXTS.unknownReason))),
          );
      }),
    )
      .then((unlisten) => (gone ? unlisten() : stops.push(unlisten)))
      .catch(() => {});
    stops.push(() => (gone = true));
  }
  return () => stops.splice(0).forEach((stop) => stop());
}
