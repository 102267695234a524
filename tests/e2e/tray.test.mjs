// Closing to the tray in the real program, on desktops with and without a tray host: the window
// is hidden only while a host shows the icon, so it can always be brought back.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { after, before, describe, it } from "node:test";

import { startDesktop, startSession, waitFor } from "./harness.mjs";
import { startTrayHost } from "./trayHost.mjs";

function x11(desktop, program, args) {
  const r = spawnSync(program, args, { env: desktop.env, encoding: "utf8" });
  return r.status === 0 ? r.stdout.trim() : "";
}

const kelboWindow = (desktop) =>
  waitFor(
    () => x11(desktop, "xdotool", ["search", "--onlyvisible", "--name", "^Kelbo$"]).split("\n")[0],
    "the Kelbo window",
  );
const isMapped = (desktop, wid) => /IsViewable/.test(x11(desktop, "xwininfo", ["-id", wid]));
const windowPid = (desktop, wid) => Number(x11(desktop, "xdotool", ["getwindowpid", wid]));
const alive = (pid) => spawnSync("kill", ["-0", String(pid)]).status === 0;
const closeAction = (session) => session.run("return localStorage.getItem('kelbo.closeAction')");
const waitForFrame = (session) =>
  waitFor(() => session.run("return !!document.querySelector('.titlebar')").catch(() => false), "the title bar");

// The title bar's close button, clicked with the real pointer: the driver's own click would wait
// for mouse events of a window that may be gone.
async function clickClose(desktop, session, wid) {
  const centre = await waitFor(
    () =>
      session
        .run(
          `const r = document.querySelector('.titlebar-btn[title="关闭"]')?.getBoundingClientRect();
           return r && r.width > 0 ? [r.x + r.width / 2, r.y + r.height / 2] : null;`,
        )
        .catch(() => null),
    "the close button",
  );
  const at = Object.fromEntries(
    x11(desktop, "xdotool", ["getwindowgeometry", "--shell", wid])
      .split("\n")
      .map((l) => l.split("="))
      .map(([k, v]) => [k, Number(v)]),
  );
  x11(desktop, "xdotool", [
    "mousemove",
    "--sync",
    String(Math.round(at.X + centre[0])),
    String(Math.round(at.Y + centre[1])),
    "click",
    "1",
  ]);
}

describe("the tray on a desktop without a tray host", () => {
  let desktop;
  let session;

  before(async () => {
    // A session bus as on stock GNOME or a bare window manager: nothing owns the watcher's name.
    desktop = await startDesktop({ sessionBus: true });
    session = await startSession(desktop);
    await waitForFrame(session);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it('refuses "tray", falls back to "exit", and the close button ends the program', async () => {
    assert.deepEqual(await session.invoke("set_tray_enabled", { enabled: true }), {
      err: "系统托盘不可用：桌面没有托盘服务",
      type: "string",
    });
    // A "tray" choice stored earlier (on a desktop that had a tray) is dropped at start-up.
    await session.reload("localStorage.setItem('kelbo.closeAction', 'tray')");
    await waitForFrame(session);
    await waitFor(async () => (await closeAction(session)) === "exit", 'the choice to fall back to "exit"');

    const wid = await kelboWindow(desktop);
    const pid = windowPid(desktop, wid);
    assert.ok(alive(pid));
    await clickClose(desktop, session, wid);
    await waitFor(() => !alive(pid), "the program to end");
  });
});

describe("the tray when its host goes away", () => {
  let desktop;
  let session;
  let host;

  before(async () => {
    desktop = await startDesktop({ sessionBus: true });
    host = await startTrayHost(desktop.env);
    session = await startSession(desktop);
    await waitForFrame(session);
  });
  after(async () => {
    await session?.end();
    await host?.stop();
    await desktop?.stop();
  });

  it("gives the hidden window back, and no longer hides it into the missing tray", async () => {
    await session.reload("localStorage.setItem('kelbo.closeAction', 'tray')");
    await waitForFrame(session);
    const wid = await kelboWindow(desktop);
    const pid = windowPid(desktop, wid);
    await waitFor(() => host.registered.includes(`org.kde.StatusNotifierItem-${pid}-1`), "the icon registered");
    assert.equal(await closeAction(session), "tray");

    await clickClose(desktop, session, wid);
    await waitFor(() => !isMapped(desktop, wid), "the window hidden to the tray");
    assert.ok(alive(pid));

    // The panel quits: nothing shows the icon any more, so the window comes back by itself.
    await host.stop();
    await waitFor(() => isMapped(desktop, wid), "the window shown again");

    // Closing now keeps the window within reach: minimised, not hidden.
    await clickClose(desktop, session, wid);
    await waitFor(
      () => session.invoke("plugin:window|is_minimized").then((r) => r.ok === true),
      "the window minimised",
    );
    assert.ok(alive(pid), "the program keeps running");
    assert.equal(await session.run("return 1 + 1"), 2);
  });
});
