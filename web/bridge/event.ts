/**
 * App events. Listening goes through the bridge's own `listen` (which the host backs with
 * "plugin:event|listen" / "plugin:event|unlisten"); emitting is a plugin call:
 *   emit    {event, payload?}
 *   emit_to {target: "main", event, payload?}
 * App events from the native side: "tray-quit", "remote-run" {projectId, canvasId, nodeId},
 * "remote-set-tool" ("pan" | "select"), "remote-open-cloud", "remote-open-assets",
 * "kelbo://close-requested", "kelbo://resized".
 */
import { invoke, listen } from "./ipc";

export { listen };

export const emit = (event: string, payload?: unknown) =>
  invoke<null>("plugin:event|emit", payload === undefined ? { event } : { event, payload });
