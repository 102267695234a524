// A private D-Bus session bus with gnome-keyring's Secret Service on it, for tests that need the
// secret store. The keyring lives under the test's own temporary HOME and is unlocked with a
// fixed password: it guards nothing but that throw-away folder.
import { spawn, spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const KEYRING_PASSWORD = "kelbo-test";

function busConfig(dir) {
  return `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`;
}

function firstLine(stream) {
  return new Promise((ok, fail) => {
    let text = "";
    stream.on("data", (d) => {
      text += d;
      const end = text.indexOf("\n");
      if (end >= 0) ok(text.slice(0, end).trim());
    });
    stream.on("end", () => fail(new Error("dbus-daemon printed no address")));
  });
}

export function nameHasOwner(env, name) {
  const r = spawnSync(
    "gdbus",
    [
      "call",
      "--session",
      "--dest",
      "org.freedesktop.DBus",
      "--object-path",
      "/org/freedesktop/DBus",
      "--method",
      "org.freedesktop.DBus.NameHasOwner",
      name,
    ],
    { env, encoding: "utf8" },
  );
  return r.status === 0 && r.stdout.includes("true");
}

/** Starts the bus and the keyring with `env` (HOME, XDG_* already private); sets the bus address in it. */
export async function startSessionBus(env, dir) {
  const config = join(dir, "bus.conf");
  writeFileSync(config, busConfig(dir));
  const bus = spawn(
    "dbus-daemon",
    [`--config-file=${config}`, "--nofork", "--nopidfile", "--print-address=1"],
    {
      env,
      stdio: ["ignore", "pipe", "ignore"],
    },
  );
  env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus.stdout);
  const keyring = spawn(
    "gnome-keyring-daemon",
    ["--foreground", "--unlock", "--components=secrets"],
    {
      env,
      stdio: ["pipe", "ignore", "ignore"],
    },
  );
  keyring.stdin.end(KEYRING_PASSWORD);
  // Readiness, not timing: wait until the Secret Service has claimed its name, with a limit
  // that a busy machine's start of the keyring stays far inside.
  const end = Date.now() + 60000;
  while (Date.now() < end && !nameHasOwner(env, "org.freedesktop.secrets")) await sleep(50);
  if (!nameHasOwner(env, "org.freedesktop.secrets"))
    throw new Error("no Secret Service on the private bus");
  return {
    address: env.DBUS_SESSION_BUS_ADDRESS,
    stop() {
      keyring.kill("SIGKILL");
      bus.kill("SIGKILL");
    },
  };
}
