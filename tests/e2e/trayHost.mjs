// A stand-in for the desktop's tray host on a test's private session bus: it owns
// org.kde.StatusNotifierWatcher, reports a registered host and accepts every item, as a panel
// with a tray does. Written with GLib's own D-Bus binding for Python (python3-gi).
import { spawn } from "node:child_process";

import { nameHasOwner } from "./sessionBus.mjs";
import { waitFor } from "./harness.mjs";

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
