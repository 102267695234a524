// A stand-in for the desktop's tray host on a test's private session bus: it owns
// org.kde.StatusNotifierWatcher, reports a registered host and accepts every item, as a panel
// with a tray does. Written with GLib's own D-Bus binding for Python (python3-gi).
import { spawn } from "node:child_process";

import { nameHasOwner } from "./sessionBus.mjs";
import { kelboWindow, startDesktop, startSession, waitFor, waitForFrame, windowPid } from "./harness.mjs";

const WATCHER = "org.kde.StatusNotifierWatcher";

const SCRIPT = `
import sys
from gi.repository import Gio, GLib

XML = """<node><interface name='org.kde.StatusNotifierWatcher'>
<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>
<property name='RegisteredStatusNotifierItems' type='as' access='read'/>
<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
<property name='ProtocolVersion' type='i' access='read'/>
<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
<signal name='StatusNotifierHostRegistered'/>
<signal name='StatusNotifierHostUnregistered'/>
</interface></node>"""

items = []

def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        items.append(params.unpack()[0])
        print("registered " + items[-1], flush=True)
    invocation.return_value(None)

def on_get(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "${WATCHER}", Gio.BusNameOwnerFlags.NONE, None, None)
GLib.MainLoop().run()
`;

/** Starts the tray host on the bus of `env` (a desktop started with a session bus). */
export async function startTrayHost(env) {
  // Debian's own interpreter: python3-gi is installed for it, not for others on the PATH.
  const child = spawn("/usr/bin/python3", ["-c", SCRIPT], { env, stdio: ["ignore", "pipe", "inherit"] });
  let exited = false;
  child.once("exit", () => (exited = true));
  const registered = [];
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (d) => {
    for (const line of d.split("\n")) if (line.startsWith("registered ")) registered.push(line.slice(11));
  });
  await waitFor(() => exited || nameHasOwner(env, WATCHER), "the tray host on the bus");
  if (exited) throw new Error("the tray host did not start");
  return {
    registered,
    /** Ends the host, as a panel that quits or crashes; resolves once its name is gone. */
    async stop() {
      if (!exited) child.kill("SIGKILL");
      await waitFor(() => exited && !nameHasOwner(env, WATCHER), "the tray host to go");
    },
  };
}

/**
 * A desktop with a session bus and the program on it, its frame drawn. With `tray`, a panel that
 * shows tray icons runs first (without one the tray cannot be turned on); without, nothing owns
 * the watcher's name, as on stock GNOME or a bare window manager. `stop` ends whatever started.
 */
export async function startTrayDesktop({ tray = true } = {}) {
  const rig = { desktop: null, session: null, host: null };
  rig.stop = async () => {
    await rig.session?.end();
    await rig.host?.stop();
    await rig.desktop?.stop();
  };
  try {
    rig.desktop = await startDesktop({ sessionBus: true });
    if (tray) rig.host = await startTrayHost(rig.desktop.env);
    rig.session = await startSession(rig.desktop);
    await waitForFrame(rig.session);
  } catch (e) {
    await rig.stop();
    throw e;
  }
  return rig;
}

/**
 * Stores the "tray" close choice and reloads: the frame recreates the tray for it when it mounts.
 * Answers the program's window and process.
 */
export async function chooseTray({ desktop, session }) {
  await session.reload("localStorage.setItem('kelbo.closeAction', 'tray')");
  await waitForFrame(session);
  const wid = await kelboWindow(desktop);
  return { wid, pid: windowPid(desktop, wid) };
}
