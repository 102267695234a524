// Drives the real program under Xvfb with a window manager and an isolated HOME, through
// WebKitGTK's WebDriver. Every test starts its own display, driver and program.
import { spawn, spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { startSessionBus } from "./sessionBus.mjs";

export const ROOT = resolve(new URL("../..", import.meta.url).pathname);
export const PROGRAM = resolve(process.env.KELBO_PROGRAM ?? join(ROOT, "build/kelbo"));
const SCRIPT_LIMIT_MS = 300000;

export async function freePort() {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
    srv.on("error", fail);
  });
}

async function waitFor(check, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/**
 * A private X display with openbox, and a private HOME and runtime folder. With `sessionBus`, also
 * a private D-Bus session bus carrying a Secret Service (gnome-keyring); without it no bus address
 * is passed on (GIO may still autolaunch a bus through the X display).
 */
export async function startDesktop({
  width = 1920,
  height = 1080,
  sessionBus = false,
  testPage = false,
} = {}) {
  // Xvfb picks a free display number itself (-displayfd): choosing one here and starting a
  // server on it races every other server started on the machine at the same time.
  const xvfb = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  const display = await new Promise((ok, fail) => {
    let text = "";
    const timer = setTimeout(() => fail(new Error("Xvfb did not start")), 60000);
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        clearTimeout(timer);
        ok(Number.parseInt(text, 10));
      }
    });
    xvfb.once("exit", () => {
      clearTimeout(timer);
      fail(new Error("Xvfb did not start"));
    });
  });
  await waitFor(() => existsSync(`/tmp/.X11-unix/X${display}`), "Xvfb");
  const home = mkdtempSync(join(tmpdir(), "kelbo-e2e-"));
  const runtime = join(home, "run");
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    ...process.env,
    DISPLAY: `:${display}`,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    NO_AT_BRIDGE: "1",
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  let bus = null;
  let wm = null;
  const stopAll = async () => {
    wm?.kill("SIGKILL");
    bus?.stop();
    xvfb.kill("SIGKILL");
    await sleep(100);
    rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  };
  const appData = join(home, ".local/share/com.kelbo.canvas");
  try {
    bus = sessionBus ? await startSessionBus(env, runtime) : null;
    // Now and then openbox cannot open a display that Xvfb has just reported ready, and exits at
    // once; the start then waited its whole minute for an announcement that never came. A window
    // manager that has exited is started again, a few times.
    let wmStarts = 0;
    const startWm = () => {
      wmStarts++;
      const child = spawn("openbox", [], { env, stdio: "ignore" });
      child.once("exit", () => {
        if (wm === child) wm = null;
      });
      wm = child;
    };
    startWm();
    // The window manager is ready once it has announced itself on the root window.
    await waitFor(() => {
      if (!wm) {
        if (wmStarts >= 5) throw new Error("the window manager exited at every start");
        startWm();
        return false;
      }
      const r = spawnSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env, encoding: "utf8" });
      return r.status === 0 && /window id/.test(r.stdout);
    }, "the window manager");
    if (process.env.KELBO_E2E_DIST) servePageFrom(appData, process.env.KELBO_E2E_DIST);
    else if (testPage) servePageFrom(appData, await testPageDir(), builtInVersion());
  } catch (error) {
    // A start that fails half-way must not leave its display running: the test file's process
    // would then never end, and the whole run would wait for it.
    await stopAll();
    throw error;
  }
  return {
    display,
    env,
    home,
    appData,
    screenshot(file) {
      const r = spawnSync("import", ["-window", "root", file], { env });
      if (r.status !== 0) throw new Error(`screenshot failed: ${r.stderr}`);
      return file;
    },
    async stop() {
      await stopAll();
    },
  };
}

/**
 * A page built for tests (`vite build --mode test`): unlike the built-in page, which ships, it
 * takes the fake maker's server address from local storage ("kelbo:backendBase"). Tests that
 * point the page there ask for it with `startDesktop({ testPage: true })`. It is the folder in
 * KELBO_E2E_TEST_PAGE when set (scripts/run-e2e.sh builds one for the whole run), else it is
 * built here once per test file.
 */
let builtTestPage = null;
export function testPageDir() {
  if (process.env.KELBO_E2E_TEST_PAGE) return Promise.resolve(resolve(process.env.KELBO_E2E_TEST_PAGE));
  builtTestPage ??= (async () => {
    const web = join(ROOT, "web");
    const { build } = await import(join(web, "node_modules/vite/dist/node/index.js"));
    const out = mkdtempSync(join(tmpdir(), "kelbo-e2e-test-page-"));
    process.on("exit", () => rmSync(out, { recursive: true, force: true }));
    await build({
      root: web,
      configFile: join(web, "vite.config.ts"),
      mode: "test",
      logLevel: "warn",
      build: { outDir: out, emptyOutDir: true },
    });
    return out;
  })();
  return builtTestPage;
}

/** The version of the page compiled into the program (the front end's package version). */
export function builtInVersion() {
  return JSON.parse(readFileSync(join(ROOT, "web/package.json"), "utf8")).version;
}

/**
 * While working on the page: a built page folder (`vite build --outDir`) handed in through
 * KELBO_E2E_DIST is made the active resource pack, so the program shows it without a native
 * rebuild. Its version is above any built-in one: the resource-pack, shell and tray tests expect
 * the built-in page and do not pass with it. Never set in `make test`.
 */
function servePageFrom(appData, dist, version = "999.0.0") {
  const root = join(appData, "dist");
  mkdirSync(root, { recursive: true });
  cpSync(resolve(dist), join(root, version), { recursive: true });
  writeFileSync(
    join(root, "active.json"),
    JSON.stringify({ updatedAt: 0, version, previous: null, attempted: false }),
  );
}

/** Starts the program directly (no driver); resolves its exit code and output on exit. */
export function launch(desktop, args = []) {
  const child = spawn(PROGRAM, args, { env: desktop.env, stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((ok) =>
    child.on("exit", (code, signal) => ok({ code, signal, stdout, stderr })),
  );
  return { child, exited, output: () => ({ stdout, stderr }) };
}

/**
 * The program started here with "--automation" and its remote inspector on a free port, for
 * sessions that connect to it (`startSession(desktop, { target })`). The driver ends a session
 * whose page crashed; the program lives on, and a new session connects to it again.
 */
export async function launchForAutomation(desktop) {
  const target = `127.0.0.1:${await freePort()}`;
  const started = launch({ env: { ...desktop.env, WEBKIT_INSPECTOR_SERVER: target } }, ["--automation"]);
  let ended = false;
  started.exited.then(() => (ended = true));
  const [host, port] = target.split(":");
  const listening = () =>
    new Promise((ok) => {
      const socket = connect(Number(port), host, () => {
        socket.destroy();
        ok(true);
      });
      socket.on("error", () => ok(false));
    });
  await waitFor(async () => ended || (await listening()), "the program's inspector");
  if (ended) throw new Error(`the program ended: ${started.output().stderr}`);
  return {
    ...started,
    target,
    async stop() {
      if (!ended) started.child.kill("SIGTERM");
      const quit = await Promise.race([started.exited, sleep(10000).then(() => null)]);
      if (!quit) started.child.kill("SIGKILL");
      await started.exited;
    },
  };
}

// How long the driver may take to start the program and connect to its page.
const START_LIMIT_MS = 150000;

/** Starts WebKitWebDriver on a free port; answers the process and its address. */
async function startDriver(desktop, target) {
  // The free port can be taken again before the driver listens on it; a driver that ends
  // before it answers is started again on another port.
  for (let attempt = 0; ; attempt++) {
    const port = await freePort();
    const driverArgs = [`--port=${port}`, ...(target ? [`--target=${target}`] : [])];
    const started = spawn("WebKitWebDriver", driverArgs, { env: desktop.env, stdio: "ignore" });
    let ended = false;
    started.once("exit", () => (ended = true));
    const url = `http://127.0.0.1:${port}`;
    const up = await waitFor(
      () => (ended ? "ended" : fetch(url + "/status").then((r) => r.ok && "up", () => false)),
      "WebKitWebDriver",
    );
    if (up === "up") return [started, url];
    if (attempt >= 4) throw new Error("WebKitWebDriver did not start");
  }
}

async function driverCall(base, method, path, body, limitMs) {
  const res = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: limitMs ? AbortSignal.timeout(limitMs) : undefined,
  });
  const json = await res.json();
  if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
  return json.value;
}

/** Kills a driver and whatever it started. */
function stopStarted(driver) {
  for (const pid of descendants(driver.pid)) signal(pid, "SIGKILL");
  driver.kill("SIGKILL");
}

/**
 * A WebDriver session on the program: the driver starts it with "--automation", or with `target`
 * (from `launchForAutomation`) connects to the program already running there, which it leaves
 * running when the session ends.
 */
export async function startSession(desktop, { program = PROGRAM, target } = {}) {
  const browserOptions = target ? {} : { binary: program, args: ["--automation"] };
  const capabilities = { alwaysMatch: { "webkitgtk:browserOptions": browserOptions } };
  let driver;
  let base;
  let created;
  for (let start = 1; !created; start++) {
    [driver, base] = await startDriver(desktop, target);
    try {
      created = await driverCall(base, "POST", "/session", { capabilities }, START_LIMIT_MS);
    } catch (error) {
      // Now and then, on a loaded machine, a start of the program never reaches the driver (one
      // such start showed the web view's helper failing: "readPIDFromPeer: Unexpected short
      // read"), and the driver waits for it for ever. Such a start is stopped and made once
      // more; a second one fails the test. A program started elsewhere is not started again.
      stopStarted(driver);
      if (start >= 2 || target || error.name !== "TimeoutError") throw error;
      console.error(`startSession: no session within ${START_LIMIT_MS / 1000} s; starting again`);
      await programGone(desktop);
    }
  }
  const call = (method, path, body) => driverCall(base, method, path, body);
  const sid = created.sessionId;
  // The driver ends a page script after 30 s by default; on a busy machine the large transfers
  // and the page's own waits of up to a minute need longer.
  await call("POST", `/session/${sid}/timeouts`, { script: SCRIPT_LIMIT_MS });
  const session = {
    sid,
    call,
    /** Runs `body` (the text of an async function body) in the page and answers its result. */
    async run(body, ...args) {
      const script = `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
          .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e && e.message || e) }));`;
      const r = await call("POST", `/session/${sid}/execute/async`, { script, args });
      if (r && "err" in r) throw new Error(r.err);
      return r ? r.ok : r;
    },
    /** Calls a native command through the page bridge; answers {ok} or {err} with the plain text. */
    async invoke(command, args = {}) {
      return session.run(
        `try { return { ok: await window.__KELBO_IPC__.invoke(args[0], args[1]) }; }
         catch (e) { return { err: e, type: typeof e }; }`,
        command,
        args,
      );
    },
    async waitForPage() {
      await waitFor(
        () => session.run("return document.readyState === 'complete' && !!window.__KELBO_IPC__").catch(() => false),
        "the page",
      );
    },
    /** Marks the current document, so that `waitForNewPage` can tell a reloaded one from it. */
    async markPage() {
      await session.run("window.__kelboE2eOld = true; return null;");
    },
    async waitForNewPage() {
      await waitFor(
        () =>
          session
            .run("return !window.__kelboE2eOld && document.readyState === 'complete' && !!window.__KELBO_IPC__")
            .catch(() => false),
        "the reloaded page",
      );
    },
    /** Runs `body` in the page, reloads it and waits for the new document. */
    async reload(body = "", ...args) {
      await session.markPage();
      await session.run(`${body}; setTimeout(() => location.reload(), 0); return null;`, ...args);
      await session.waitForNewPage();
    },
    async screenshot(file) {
      // The driver's screenshot waits for the web view's next drawn frame, and a web view that
      // paints without compositing draws none while nothing on the page changes: on an idle
      // page the request was never answered. A transparent pixel changes colour every frame
      // (no pixel of the page changes with it) until the screenshot has been taken.
      await session.run(`
        const dot = document.createElement("div");
        dot.dataset.kelboE2eRepaint = "";
        dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
        document.documentElement.append(dot);
        let n = 0;
        const tick = () => {
          if (!dot.isConnected) return;
          dot.style.backgroundColor = n++ % 2 ? "rgba(0,0,0,0)" : "rgba(0,0,1,0)";
          requestAnimationFrame(tick);
        };
        tick();
        return null;`);
      try {
        const b64 = await call("GET", `/session/${sid}/screenshot`);
        writeFileSync(file, Buffer.from(b64, "base64"));
      } finally {
        await session.run(`document.querySelectorAll("[data-kelbo-e2e-repaint]").forEach((d) => d.remove()); return null;`).catch(() => {});
      }
      return file;
    },
    /**
     * Ends the session and the program it started. The driver closes the program itself when it
     * has the time to; on a busy machine it may not before it is stopped, which would leave the
     * program running without a driver (and holding its instance lock), so whatever is left of
     * the programs the driver started is stopped here: first with SIGTERM (a quit), then killed.
     */
    async end() {
      const all = descendants(driver.pid);
      const started = all.filter((pid) => !isWebKitHelper(pid));
      const helpers = all.filter(isWebKitHelper);
      await call("DELETE", `/session/${sid}`).catch(() => {});
      const left = () => started.filter(isAlive);
      await waitFor(() => left().length === 0, "the program to close", 10000).catch(() => {});
      for (const pid of left()) signal(pid, "SIGTERM");
      await waitFor(() => left().length === 0, "the program to quit", 10000).catch(() => {});
      for (const pid of left()) signal(pid, "SIGKILL");
      // The web view's helpers may still be writing its data as they end; what a test reads of
      // that folder afterwards is what they left.
      await waitFor(() => !helpers.some(isAlive), "the web view's helpers to end", 10000).catch(() => {});
      driver.kill("SIGTERM");
      await sleep(200);
      driver.kill("SIGKILL");
    },
  };
  await session.waitForPage();
  return session;
}

/**
 * A desktop whose program was started once for `seed(session, desktop)` to write what the test
 * starts from (a project folder, the recent-projects list in the page's storage) and then started
 * again, so that the session a test gets is one that read it at its start. With `restart: false`
 * the test keeps the first session, for seeds the page does not read at its start. The other
 * options are `startDesktop`'s. Answers { desktop, session, seeded } (what `seed` answered);
 * a start that fails on the way stops what it had started. Ended with `stopDesktop`.
 */
/**
 * The header with the data service's key of this run: other accounts of the machine can reach
 * its port, so only the program's own callers hold it (the tunnel adds it to every request of
 * the phone). A test that stands in for the relay and the tunnel sends it too.
 */
export async function dataServiceKey(session) {
  const status = await session.invoke("data_service_status");
  if (typeof status.ok?.key !== "string") throw new Error(`no data service key: ${JSON.stringify(status)}`);
  return { Authorization: `Bearer ${status.ok.key}` };
}

export async function seededDesktop(seed, { restart = true, ...options } = {}) {
  const started = { desktop: await startDesktop(options), session: null, seeded: undefined };
  try {
    started.session = await startSession(started.desktop);
    started.seeded = await seed(started.session, started.desktop);
    if (restart) {
      const first = started.session;
      started.session = null;
      await first.end();
      started.session = await startSession(started.desktop);
    }
  } catch (error) {
    await stopDesktop(started);
    throw error;
  }
  return started;
}

/** Ends the session a test holds on the desktop (the last one it started), then the desktop. */
export async function stopDesktop({ desktop, session }) {
  await session?.end();
  await desktop?.stop();
}

/**
 * Waits until this desktop's instance lock is free again: only the program of this desktop holds
 * it (the lock lives in the desktop's own data folder), so programs of the same path running
 * elsewhere on the machine do not count.
 */
export async function programGone(desktop, ms) {
  const lock = join(desktop.appData, "Kelbo-SingleInstance-Mutex-v1.lock");
  await waitFor(
    () => !existsSync(lock) || spawnSync("flock", ["-n", lock, "true"]).status === 0,
    "the program to end",
    ms,
  );
}

/** Every process below `root`, parents before their children. */
function descendants(root) {
  const r = spawnSync("ps", ["-eo", "pid=,ppid="], { encoding: "utf8" });
  const children = new Map();
  for (const line of r.stdout.split("\n")) {
    const [pid, ppid] = line.trim().split(/\s+/).map(Number);
    if (!pid) continue;
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  const out = [];
  const queue = [...(children.get(root) ?? [])];
  while (queue.length) {
    const pid = queue.shift();
    out.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return out;
}

function procStat(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return null;
  }
}

// A process that has ended but not yet been reaped counts as gone.
function isAlive(pid) {
  const stat = procStat(pid);
  return stat !== null && stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
}

// WebKit's own helper processes end with the program that started them.
function isWebKitHelper(pid) {
  const stat = procStat(pid);
  return stat !== null && /\(WebKit[A-Za-z]*Pro/.test(stat);
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // already gone
  }
}

/** Pixel statistics of a PNG screenshot: how many distinct colours it has. */
export function distinctColours(file) {
  const r = spawnSync("convert", [file, "-format", "%k", "info:"], { encoding: "utf8" });
  return Number(r.stdout.trim());
}

export function pids(pattern) {
  const r = spawnSync("pgrep", ["-f", pattern], { encoding: "utf8" });
  return r.stdout.split("\n").filter(Boolean).map(Number);
}

/** Runs an X or session-bus tool on the desktop; its output, or "" when it failed. */
export function x11(desktop, program, args) {
  const r = spawnSync(program, args, { env: desktop.env, encoding: "utf8" });
  return r.status === 0 ? r.stdout.trim() : "";
}

export const kelboWindow = (desktop) =>
  waitFor(
    () => x11(desktop, "xdotool", ["search", "--onlyvisible", "--name", "^Kelbo$"]).split("\n")[0],
    "the Kelbo window",
  );
export const isMapped = (desktop, wid) => /IsViewable/.test(x11(desktop, "xwininfo", ["-id", wid]));
export const windowPid = (desktop, wid) => Number(x11(desktop, "xdotool", ["getwindowpid", wid]));
export const alive = (pid) => spawnSync("kill", ["-0", String(pid)]).status === 0;
export const closeAction = (session) => session.run("return localStorage.getItem('kelbo.closeAction')");
export const waitForFrame = (session) =>
  waitFor(() => session.run("return !!document.querySelector('.titlebar')").catch(() => false), "the title bar");

/** The window's place and size on the screen, as xdotool reports them (X, Y, WIDTH, HEIGHT...). */
export function windowGeometry(desktop, wid) {
  return Object.fromEntries(
    x11(desktop, "xdotool", ["getwindowgeometry", "--shell", wid])
      .split("\n")
      .map((l) => l.split("="))
      .map(([k, v]) => [k, Number(v)]),
  );
}

/**
 * A click of the real pointer on the element's centre, through the X server, as a person gives
 * it. For the buttons that hide or end the window: the driver's own click waits for the page to
 * finish with its mouse events, which may never come once the window is gone.
 */
export async function pointerClick(desktop, session, wid, selector) {
  const centre = await waitFor(
    () =>
      session
        .run(
          `const r = document.querySelector(args[0])?.getBoundingClientRect();
           return r && r.width > 0 ? [r.x + r.width / 2, r.y + r.height / 2] : null;`,
          selector,
        )
        .catch(() => null),
    selector,
  );
  const at = windowGeometry(desktop, wid);
  x11(desktop, "xdotool", [
    "mousemove",
    "--sync",
    String(Math.round(at.X + centre[0])),
    String(Math.round(at.Y + centre[1])),
    "click",
    "1",
  ]);
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** Clicks the first element at the selector from a page script, once it is there. */
export const clickWhenThere = (session, selector) =>
  session.run(
    `const end = Date.now() + 60000;
     for (;;) {
       const el = document.querySelector(args[0]);
       if (el) { el.click(); return true; }
       if (Date.now() > end) throw new Error("nothing at " + args[0]);
       await new Promise((r) => setTimeout(r, 100));
     }`,
    selector,
  );

const elementAt = (session, selector) =>
  session
    .call("POST", `/session/${session.sid}/element`, { using: "css selector", value: selector })
    .then((found) => found[ELEMENT]);

/** Sends the element at the selector one driver command, again until the element takes it. */
const onElement = (session, selector, command, body) =>
  waitFor(
    () =>
      elementAt(session, selector)
        .then((id) => session.call("POST", `/session/${session.sid}/element/${id}/${command}`, body))
        .then(() => true, () => false),
    selector,
  );

/**
 * Types the text into the element at the selector as keystrokes of the driver, so the page sees
 * the key and input events a person's typing gives.
 */
export const typeInto = (session, selector, text) => onElement(session, selector, "value", { text });

/**
 * A click of the driver on the element at the selector: pointer down, up and click on its
 * centre, as a person's click, where a page script's `click()` skips the pointer events.
 */
export const pressElement = (session, selector) => onElement(session, selector, "click", {});

/** A provider's key typed into its settings page, until the secret store holds it. */
export async function enterProviderKey(session, provider, key) {
  await clickWhenThere(session, 'button[title="设置"]');
  await clickWhenThere(session, ".set-nav-row[data-page='media-model']");
  await clickWhenThere(session, `.prov-row[data-provider='${provider}']`);
  await typeInto(session, "input[name='apiKey']", key);
  await waitFor(
    async () => (await session.invoke("secret_get", { key: "varneProviderKeys" })).ok?.includes(key),
    "the key in the secret store",
  );
}

/** Where the canvas draws the node (its card's translate), or null while it is not drawn. */
export const drawnPosition = (session, nodeId) =>
  session.run(
    `const el = document.querySelector('.react-flow__node[data-id="' + args[0] + '"]');
     if (!el) return null;
     const m = new DOMMatrix(getComputedStyle(el).transform);
     return { x: m.e, y: m.f };`,
    nodeId,
  );

// The page's last mouse event, kept on the window: a test moves the real pointer and then waits
// for the page to have seen the move, not for a time that a busy machine may outlast.
const WATCH_MOUSE = `if (!window.__e2eMouse) {
     window.__e2eMouse = { type: null, at: null };
     for (const type of ["mousedown", "mousemove", "mouseup"])
       addEventListener(type, (e) => { window.__e2eMouse = { type, at: [e.clientX, e.clientY] }; }, { capture: true, passive: true });
   }
   window.__e2eMouse = { type: null, at: null };`;

/** Waits until the page has seen a mouse event of `type` at the page point [x, y] (within 1 px). */
const pageSawMouse = (session, type, [x, y], ms) =>
  waitFor(
    () =>
      session.run(
        `const m = window.__e2eMouse;
         return !!m && m.type === args[0] && Math.abs(m.at[0] - args[1]) <= 1 && Math.abs(m.at[1] - args[2]) <= 1;`,
        type,
        x,
        y,
      ),
    `the page to see the ${type} at (${x}, ${y})`,
    ms,
  );

const nodeDragging = (session, nodeId) =>
  session.run(
    `return !!document.querySelector('.react-flow__node[data-id="' + args[0] + '"]')?.classList.contains('dragging');`,
    nodeId,
  );

/**
 * A card dragged by its head with the real pointer: pressed `grip` pixels from the head's left
 * (its middle when none), moved in `steps` steps of `step` [x, y] pixels, released. Each stage
 * waits for the page to have taken the one before: React Flow takes its grip at the first move it
 * sees, so the first step is made alone and the rest once the page has seen it; the button is
 * released once the page has seen the last move and shows the card dragging. So on a busy page
 * too the card travels `steps - 1` steps' worth (at zoom 1), no less. Answers the card's drawn
 * place before and once the page has dropped it.
 */
export async function dragCardHead(desktop, session, wid, nodeId, { step = [15, 10], grip = null, steps = 12 } = {}) {
  const headAt = () =>
    session.run(
      `const el = document.querySelector('.react-flow__node[data-id="' + args[0] + '"] .node-head');
       if (!el) return null;
       const r = el.getBoundingClientRect();
       return [r.x + (args[1] ?? r.width / 2), r.y + r.height / 2];`,
      nodeId,
      grip,
    );
  const before = await drawnPosition(session, nodeId);
  for (let attempt = 1; ; attempt++) {
    // A busy page may still fit its view or lay out a bar after the card first shows: the head
    // is pressed once it has stayed in one place, or the press lands beside it.
    let last = null;
    const head = await waitFor(async () => {
      const now = await headAt();
      const held = now && last && now[0] === last[0] && now[1] === last[1] ? now : null;
      last = now;
      if (!held) await sleep(300);
      return held;
    }, "the card's head to hold still");
    await session.run(WATCH_MOUSE);
    const at = windowGeometry(desktop, wid);
    const px = Math.round(head[0]);
    const py = Math.round(head[1]);
    const point = (i) => [px + step[0] * i, py + step[1] * i];
    const move = (i) =>
      x11(desktop, "xdotool", ["mousemove", "--sync", String(at.X + point(i)[0]), String(at.Y + point(i)[1])]);
    move(0);
    x11(desktop, "xdotool", ["mousedown", "1"]);
    // A press the page never took (a window still settling) is released and made once more.
    const pressed = await pageSawMouse(session, "mousedown", point(0), 20000)
      .then(() => {
        move(1);
        return pageSawMouse(session, "mousemove", point(1), 20000);
      })
      .catch((error) => (attempt === 3 ? Promise.reject(error) : false));
    if (!pressed) {
      x11(desktop, "xdotool", ["mouseup", "1"]);
      continue;
    }
    for (let i = 2; i <= steps; i++) move(i);
    await pageSawMouse(session, "mousemove", point(steps));
    await waitFor(() => nodeDragging(session, nodeId), "the card to show dragging");
    x11(desktop, "xdotool", ["mouseup", "1"]);
    await pageSawMouse(session, "mouseup", point(steps));
    await waitFor(async () => !(await nodeDragging(session, nodeId)), "the page to drop the card");
    return { before, dropped: await drawnPosition(session, nodeId) };
  }
}

/** From the workbench, the project's card clicked with the real pointer, until `shown` holds. */
export async function openProjectCard(desktop, session, projectId, shown, what, ms) {
  const wid = await kelboWindow(desktop);
  const card = `.project-card[data-project-id="${projectId}"]`;
  await waitFor(() => session.run("return !!document.querySelector(args[0])", card), "the project's card");
  await pointerClick(desktop, session, wid, card);
  await waitFor(shown, what, ms);
  return wid;
}

export { sleep, waitFor, chmodSync, writeFileSync, join };
