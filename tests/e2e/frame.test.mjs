// The page frame in the real desktop window: the title bar and its window buttons working
// through the page bridge, dragging by the title bar, and the close flow ending in either a
// destroyed window (the program ends) or a window hidden to the tray.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import {
  alive,
  distinctColours,
  isMapped,
  join,
  kelboWindow,
  pointerClick,
  ROOT,
  sleep,
  startDesktop,
  startSession,
  waitFor,
  waitForFrame,
  windowGeometry,
  windowPid,
  x11,
} from "./harness.mjs";
import { chooseTray, startTrayDesktop } from "./trayHost.mjs";

// Kept after the run so that the frame can be looked at.
const SHOTS = join(ROOT, "web/test-results");

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
// The tray menu's quit item, as the tray publishes it over com.canonical.dbusmenu.
const TRAY_QUIT_ITEM = 2;

const netState = (desktop, wid) =>
  x11(desktop, "xprop", ["-id", wid, "_NET_WM_STATE"]);
const isMaximizedX = (desktop, wid) =>
  /MAXIMIZED_VERT/.test(netState(desktop, wid)) &&
  /MAXIMIZED_HORZ/.test(netState(desktop, wid));

async function click(session, selector) {
  const found = await session.call("POST", `/session/${session.sid}/element`, {
    using: "css selector",
    value: selector,
  });
  await session.call(
    "POST",
    `/session/${session.sid}/element/${found[ELEMENT]}/click`,
    {},
  );
}

const buttonTitles = (session) =>
  session.run(
    "return [...document.querySelectorAll('.titlebar-btn')].map((b) => b.title)",
  );

describe("the frame in the desktop window", () => {
  let desktop;
  let session;
  let wid;

  before(async () => {
    desktop = await startDesktop();
    session = await startSession(desktop);
    await waitForFrame(session);
    wid = await kelboWindow(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("draws the title bar with the product name, a drag strip and the three window buttons", async () => {
    const bar = await session.run(`
      const bar = document.querySelector('.titlebar');
      const drag = bar.querySelector('[data-kelbo-drag-region]');
      return { name: drag.textContent, height: bar.getBoundingClientRect().height };`);
    assert.deepEqual(bar, { name: "Kelbo", height: 36 });
    // No window-state file yet: the setup step opened the window maximised.
    await waitFor(
      () => isMaximizedX(desktop, wid),
      "the window maximised at first start",
    );
    // The page hears of the window's state a moment after the window manager has set it.
    await waitFor(
      async () => (await buttonTitles(session))[1] === "还原",
      "the button reading 还原",
    ).catch(() => {});
    assert.deepEqual(await buttonTitles(session), ["最小化", "还原", "关闭"]);
    assert.equal(
      await session.run(
        "return document.querySelectorAll('.resize-strip').length",
      ),
      0,
      "no resize strips while maximised",
    );
    mkdirSync(SHOTS, { recursive: true });
    const shot = join(SHOTS, "frame-desktop.png");
    const painted = await waitFor(
      () => distinctColours(desktop.screenshot(shot)) > 50,
      "the frame painted",
    ).catch(() => false);
    assert.ok(
      painted,
      `the window shows the frame, not a blank fill (${distinctColours(shot)} colours)`,
    );
  });

  it("toggles maximise from the button, and the button follows the window", async () => {
    await click(session, '.titlebar-btn[title="还原"]');
    await waitFor(() => !isMaximizedX(desktop, wid), "the window restored");
    await waitFor(
      async () => (await buttonTitles(session))[1] === "最大化",
      "the button reading 最大化",
    );
    assert.equal(
      await session.run(
        "return document.querySelectorAll('.resize-strip').length",
      ),
      8,
      "resize strips while restored",
    );
    await click(session, '.titlebar-btn[title="最大化"]');
    await waitFor(
      () => isMaximizedX(desktop, wid),
      "the window maximised again",
    );
    await waitFor(
      async () => (await buttonTitles(session))[1] === "还原",
      "the button reading 还原",
    );
  });

  it("moves the window when the title bar is dragged", async () => {
    await click(session, '.titlebar-btn[title="还原"]');
    await waitFor(() => !isMaximizedX(desktop, wid), "the window restored");
    // Settled: the page knows it is restored, and the window stays where it is.
    await waitFor(
      async () => (await buttonTitles(session))[1] === "最大化",
      "the button reading 最大化",
    );
    let before = windowGeometry(desktop, wid);
    await waitFor(async () => {
      await sleep(200);
      const now = windowGeometry(desktop, wid);
      const still = ["X", "Y", "WIDTH", "HEIGHT"].every((k) => now[k] === before[k]);
      before = now;
      return still;
    }, "the restored window to settle");
    const [x, y] = [before.X + 300, before.Y + 18];
    x11(desktop, "xdotool", ["mousemove", String(x), String(y)]);
    x11(desktop, "xdotool", ["mousedown", "1"]);
    // The move starts once the page has asked for it; the pointer keeps moving in small steps
    // until the window follows, so a slow start is not mistaken for no move at all.
    let moved = null;
    let followed = 0;
    const end = Date.now() + 60000;
    for (let i = 1; followed < 10 && Date.now() < end; i++) {
      const dx = 12 * Math.min(i, 10) + Math.max(0, i - 10);
      const dy = 8 * Math.min(i, 10) + Math.max(0, i - 10);
      x11(desktop, "xdotool", [
        "mousemove",
        String(Math.min(x + dx, 1910)),
        String(Math.min(y + dy, 1070)),
      ]);
      await sleep(30);
      if (!moved) {
        const now = windowGeometry(desktop, wid);
        if (now.X !== before.X || now.Y !== before.Y) moved = now;
      }
      if (moved) followed++;
    }
    x11(desktop, "xdotool", ["mouseup", "1"]);
    assert.ok(moved, "the window moved");
    // Where it ends up once the button is up.
    moved = windowGeometry(desktop, wid);
    await waitFor(async () => {
      await sleep(200);
      const now = windowGeometry(desktop, wid);
      const still = now.X === moved.X && now.Y === moved.Y;
      moved = now;
      return still;
    }, "the moved window to settle");
    assert.ok(
      moved.X > before.X && moved.Y > before.Y,
      `moved from ${before.X},${before.Y} to ${moved.X},${moved.Y}`,
    );
  });

  it("answers the window's queries and the program's name and version", async () => {
    const ask = (keys) =>
      session.run(
        `const out = {};
         for (const key of args[0]) out[key] = await window.__KELBO_IPC__.invoke('plugin:' + key);
         return out;`,
        keys,
      );
    const screen = {
      name: "screen",
      size: { width: 1920, height: 1080 },
      position: { x: 0, y: 0 },
      scaleFactor: 1,
    };
    // Still restored after the drag: the window manager's geometry is the client area's.
    const keys = [
      "window|title", "window|inner_size", "window|outer_size", "window|inner_position",
      "window|outer_position", "window|scale_factor", "window|is_fullscreen",
      "window|is_minimized", "window|is_decorated", "window|is_resizable",
      "window|current_monitor", "window|theme",
      "app|name", "app|version", "app|identifier",
    ];
    // The program learns of a move from the window manager a moment after the move: compare
    // once its position has caught up with the one the window manager reports.
    let at;
    let answered;
    await waitFor(async () => {
      at = windowGeometry(desktop, wid);
      answered = await ask(keys);
      const p = answered["window|inner_position"];
      return p && p.x === at.X && p.y === at.Y;
    }, "the program's position to follow the window").catch((e) => {
      if (!/^timed out waiting/.test(e.message)) throw e;
    });
    const inner = {
      size: { width: at.WIDTH, height: at.HEIGHT },
      position: { x: at.X, y: at.Y },
    };
    assert.deepEqual(
      answered,
      {
        "window|title": "Kelbo",
        // Undecorated: the outer frame is the client area.
        "window|inner_size": inner.size,
        "window|outer_size": inner.size,
        "window|inner_position": inner.position,
        "window|outer_position": inner.position,
        "window|scale_factor": 1,
        "window|is_fullscreen": false,
        "window|is_minimized": false,
        "window|is_decorated": false,
        "window|is_resizable": true,
        "window|current_monitor": screen,
        // This profile sets no theme: GTK's default, a light one.
        "window|theme": "light",
        "app|name": "Kelbo",
        "app|version": "1.1.2",
        "app|identifier": "com.kelbo.canvas",
      },
    );
    assert.match(await session.invoke("plugin:app|framework_version").then((r) => r.ok), /^\d+\.\d+\.\d+$/);
  });

  it("names its window after its desktop id, and carries the bundled packages' licences", async () => {
    // WM_CLASS (name and class) is the launcher entry's StartupWMClass, so a dock matches them.
    const entry = readFileSync(join(ROOT, "manifest/linux/com.kelbo.canvas.desktop"), "utf8");
    assert.match(entry, /^StartupWMClass=com\.kelbo\.canvas$/m);
    assert.equal(x11(desktop, "xprop", ["-id", wid, "WM_CLASS"]), 'WM_CLASS(STRING) = "com.kelbo.canvas", "com.kelbo.canvas"');
    // The about page reads the notices from beside the page, as the program serves it.
    const notices = await session.run(`
      const answer = await fetch(new URL("./THIRD-PARTY-NOTICES.txt", document.baseURI));
      return { status: answer.status, text: await answer.text() };`);
    assert.equal(notices.status, 200);
    for (const name of ["react", "@xyflow/react", "three", "pdfjs-dist", "zustand"])
      assert.match(notices.text, new RegExp(`^${name} \\S+\nLicense: `, "m"), name);
  });

  it("minimises from the button", async () => {
    const minimized = () => session.invoke("plugin:window|is_minimized").then((r) => r.ok);
    await pointerClick(desktop, session, wid, '.titlebar-btn[title="最小化"]');
    await waitFor(
      () => /HIDDEN/.test(netState(desktop, wid)),
      "the window minimised",
    );
    await waitFor(minimized, "the window to report itself minimised");
    x11(desktop, "xdotool", ["windowactivate", "--sync", wid]);
    await waitFor(
      () => !/HIDDEN/.test(netState(desktop, wid)),
      "the window shown again",
    );
    await waitFor(async () => !(await minimized()), "the window to report itself shown");
  });

  it("closes through the page: the default action ends the program", async () => {
    const pid = windowPid(desktop, wid);
    assert.ok(alive(pid));
    assert.equal(
      await session.run("return localStorage.getItem('kelbo.closeAction')"),
      null,
    );
    await pointerClick(desktop, session, wid, '.titlebar-btn[title="关闭"]');
    await waitFor(() => !alive(pid), "the program to end");
  });
});

describe("closing to the tray", () => {
  let rig;

  before(async () => {
    // A panel that shows tray icons: without one the tray cannot be turned on.
    rig = await startTrayDesktop();
  });
  after(async () => {
    await rig?.stop();
  });

  it('hides the window with kelbo.closeAction = "tray"; the tray\'s quit item then ends the program', async () => {
    const { desktop, session } = rig;
    const { wid, pid } = await chooseTray(rig);
    const service = `org.kde.StatusNotifierItem-${pid}-1`;
    await waitFor(
      () =>
        x11(desktop, "gdbus", [
          "introspect",
          "--session",
          "--dest",
          service,
          "--object-path",
          "/MenuBar",
        ]),
      "the tray item on the bus",
    );
    assert.equal(
      await session.run("return localStorage.getItem('kelbo.closeAction')"),
      "tray",
    );

    await pointerClick(desktop, session, wid, '.titlebar-btn[title="关闭"]');
    await waitFor(() => !isMapped(desktop, wid), "the window hidden");
    assert.ok(alive(pid), "the program keeps running");
    assert.equal(
      await session.run("return 1 + 1"),
      2,
      "the hidden page still answers",
    );

    x11(desktop, "gdbus", [
      "call",
      "--session",
      "--dest",
      service,
      "--object-path",
      "/MenuBar",
      "--method",
      "com.canonical.dbusmenu.Event",
      String(TRAY_QUIT_ITEM),
      "clicked",
      "<''>",
      "0",
    ]);
    await waitFor(
      () => !alive(pid),
      "the program to end after the tray's quit",
    );
    // The window was maximised when it went to the tray: that is what the next start shows,
    // whatever the window manager reported about the hidden window.
    const saved = JSON.parse(
      readFileSync(join(desktop.appData, ".window-state.json"), "utf8"),
    );
    assert.equal(saved.main.maximized, true, JSON.stringify(saved));
    assert.equal(saved.main.decorations, false, JSON.stringify(saved));
  });

  it('falls back to "exit" when no tray can be made', async () => {
    const bare = await startDesktop();
    // A bus address that leads nowhere: no tray can be published (and none is autolaunched).
    bare.env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${join(bare.home, "no-bus")}`;
    const s = await startSession(bare);
    try {
      await waitForFrame(s);
      await s.reload("localStorage.setItem('kelbo.closeAction', 'tray')");
      await waitForFrame(s);
      await waitFor(
        async () =>
          (await s.run("return localStorage.getItem('kelbo.closeAction')")) ===
          "exit",
        "the choice to fall back to exit",
      );
    } finally {
      await s.end();
      await bare.stop();
    }
  });
});
