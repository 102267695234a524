// Closing to the tray in the real program, on desktops with and without a tray host: the window
// is hidden only while a host shows the icon, so it can always be brought back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { alive, closeAction, isMapped, kelboWindow, pointerClick, waitFor, waitForFrame, windowPid } from "./harness.mjs";
import { chooseTray, startTrayDesktop } from "./trayHost.mjs";

const CLOSE = '.titlebar-btn[title="关闭"]';

describe("the tray on a desktop without a tray host", () => {
  let rig;

  before(async () => {
    rig = await startTrayDesktop({ tray: false });
  });
  after(async () => {
    await rig?.stop();
  });

  it('refuses "tray", falls back to "exit", and the close button ends the program', async () => {
    const { desktop, session } = rig;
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
    await pointerClick(desktop, session, wid, CLOSE);
    await waitFor(() => !alive(pid), "the program to end");
  });
});

describe("the tray when its host goes away", () => {
  let rig;

  before(async () => {
    rig = await startTrayDesktop();
  });
  after(async () => {
    await rig?.stop();
  });

  it("gives the hidden window back, and no longer hides it into the missing tray", async () => {
    const { desktop, session, host } = rig;
    const { wid, pid } = await chooseTray(rig);
    await waitFor(() => host.registered.includes(`org.kde.StatusNotifierItem-${pid}-1`), "the icon registered");
    assert.equal(await closeAction(session), "tray");

    await pointerClick(desktop, session, wid, CLOSE);
    await waitFor(() => !isMapped(desktop, wid), "the window hidden to the tray");
    assert.ok(alive(pid));

    // The panel quits: nothing shows the icon any more, so the window comes back by itself.
    await host.stop();
    await waitFor(() => isMapped(desktop, wid), "the window shown again");

    // Closing now keeps the window within reach: minimised, not hidden.
    await pointerClick(desktop, session, wid, CLOSE);
    await waitFor(
      () => session.invoke("plugin:window|is_minimized").then((r) => r.ok === true),
      "the window minimised",
    );
    assert.ok(alive(pid), "the program keeps running");
    assert.equal(await session.run("return 1 + 1"), 2);
  });
});
