// Shared set-up of the settings, about, pairing and update browser tests: the harness page built
// once per file, a fake shell bridge in the page, the fake maker's server over plain HTTP for the
// page's own calls, and its HTTPS front (a test certificate authority) for the release files,
// which the fake shell fetches the way the real one does: over TLS, checking the certificate.
import { readFileSync } from "node:fs";
import { get } from "node:https";
import type { Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { buildPage } from "./pages";
import { startStaticServer } from "./staticServer";
import { startFakeMakerServer, type FakeMakerServer } from "../fakes/fakeServer";
import { makeTestAuthority, startHttpsFront } from "../fakes/routes/updateTls";
import { initialUpdateState, type UpdateFakeState } from "../fakes/routes/update";
import { initialPairingState, type PairingFakeState } from "../fakes/routes/pairing";

export interface ShellSetup {
  token?: string | null;
  autostart?: boolean;
  autostartFails?: string;
  trayFails?: string;
  resources?: string | null;
  /** Files of the application data folder "/data", by path, with their sizes. */
  disk?: Record<string, number>;
  storage?: Record<string, string>;
}

export interface SettingsRig {
  maker: FakeMakerServer;
  filesBase: string;
  update: () => UpdateFakeState;
  pairing: () => PairingFakeState;
  reset: () => void;
  open: (setup?: ShellSetup) => Promise<Page>;
  close: () => Promise<void>;
}

// The page's stand-in for the shell: commands it does not know fail as the real one's do.
const FAKE_SHELL = `
  const cfg = Object.assign(
    { token: "access-1", autostart: false, resources: null, disk: {}, storage: {} },
    window.__shellSetup || {},
  );
  // Each page starts from empty storage (the pages of one context share it); a reload keeps it.
  if (!sessionStorage.getItem("__rigStarted")) {
    sessionStorage.setItem("__rigStarted", "1");
    localStorage.clear();
    for (const [k, v] of Object.entries(cfg.storage)) localStorage.setItem(k, v);
  }
  window.__calls = [];
  window.__disk = cfg.disk;
  const disk = cfg.disk;
  const fail = (text) => Promise.reject(text);
  const children = (dir) => {
    const out = new Map();
    for (const p of Object.keys(disk)) {
      if (!p.startsWith(dir + "/")) continue;
      const rest = p.slice(dir.length + 1).split("/");
      out.set(rest[0], rest.length > 1 || out.get(rest[0]) === true);
    }
    return out;
  };
  const handlers = {
    secret_get: (a) => (a.key === "varneAuthToken" ? cfg.token : null),
    secret_set: () => null,
    secret_delete: () => null,
    get_device_fingerprint: () => "mg:test-machine",
    remote_hostname: () => "test-pc",
    resources_info: () => ({ version: cfg.resources }),
    resources_boot_attempt: () => (sessionStorage.setItem("__bootAttempt", String(cfg.resources)), null),
    get_autostart: () => cfg.autostart,
    set_autostart: (a) => (cfg.autostartFails ? fail(cfg.autostartFails) : ((cfg.autostart = a.enabled), null)),
    set_tray_enabled: () => (cfg.trayFails ? fail(cfg.trayFails) : null),
    data_service_start: () => 41000,
    data_service_stop: () => null,
    data_service_status: () => ({ running: false, port: null, projects: [] }),
    data_tunnel_start: () => null,
    data_tunnel_stop: () => null,
    install_resources: (a) => {
      if (!(("/data/dist/incoming/" + a.version + ".zip") in disk)) return fail("未找到已下载的资源包：No such file or directory");
      disk["/data/dist/" + a.version + "/index.html"] = 10;
      cfg.resources = a.version;
      return a.version;
    },
    run_installer: () => null,
    download_url: async (a) => {
      const r = await window.__nodeDownload(a.url);
      if (r.err) return fail(r.err);
      return Uint8Array.from(atob(r.ok), (c) => c.charCodeAt(0)).buffer;
    },
    "plugin:path|resolve_directory": () => "/data",
    "plugin:path|join": (a) => a.paths.join("/"),
    "plugin:fs|mkdir": () => null,
    "plugin:fs|write_file": (a) => ((disk[a.path] = a.data.length), null),
    "plugin:fs|read_text_file": (a) => (a.path in disk ? "{}" : fail("No such file or directory")),
    "plugin:fs|read_dir": (a) => {
      const names = children(a.path);
      if (!names.size) return fail("No such file or directory");
      return [...names].map(([name, dir]) => ({ name, isDirectory: dir, isFile: !dir, isSymlink: false }));
    },
    "plugin:fs|stat": (a) => (a.path in disk ? { size: disk[a.path], isFile: true, isDirectory: false } : fail("No such file")),
    "plugin:fs|remove": (a) => {
      for (const p of Object.keys(disk)) if (p === a.path || p.startsWith(a.path + "/")) delete disk[p];
      return null;
    },
  };
  window.__KELBO_IPC__ = {
    invoke(command, args) {
      window.__calls.push({ command, args });
      const h = handlers[command];
      if (!h) return Promise.reject("Command " + command + " not found");
      try {
        return Promise.resolve(h(args || {}));
      } catch (e) {
        return Promise.reject(String(e));
      }
    },
    listen() {
      return Promise.resolve(() => {});
    },
  };
`;

export async function startSettingsRig(): Promise<SettingsRig> {
  const built = await buildPage("settingsHarness");
  const maker = await startFakeMakerServer();
  const authority = makeTestAuthority();
  const front = await startHttpsFront(maker.base, authority);
  const site = await startStaticServer(built.dir);
  const browser = await launchBrowser();
  const context = browser.context;
  await context.addInitScript(`window.__KELBO_BACKEND_BASE__ = ${JSON.stringify(maker.base)};`);
  // The shell's download: TLS with the test authority as the only trusted root.
  await context.exposeFunction(
    "__nodeDownload",
    (url: string) =>
      new Promise<{ ok?: string; err?: string }>((resolve) => {
        get(url, { ca: [readFileSync(authority.caFile)] }, (res) => {
          const chunks: Buffer[] = [];
          res.on("data", (c: Buffer) => chunks.push(c));
          res.on("end", () =>
            resolve(
              (res.statusCode ?? 0) >= 300
                ? { err: `下载失败（HTTP ${res.statusCode} ${res.statusMessage}）` }
                : { ok: Buffer.concat(chunks).toString("base64") },
            ),
          );
        }).on("error", (e) => resolve({ err: `下载失败：${e.message}` }));
      }),
  );
  const update = () => maker.state.update as unknown as UpdateFakeState;
  const pairing = () => maker.state.pairing as unknown as PairingFakeState;
  return {
    maker,
    filesBase: `${front.base}/files`,
    update,
    pairing,
    reset: () => {
      Object.assign(update(), initialUpdateState());
      Object.assign(pairing(), initialPairingState());
      maker.requests.length = 0;
    },
    open: async (setup = {}) => {
      const page = await context.newPage();
      await page.addInitScript(`window.__shellSetup = ${JSON.stringify(setup)};` + FAKE_SHELL);
      await page.goto(`${site.base}${built.entry}`);
      await page.waitForSelector("#bar");
      return page;
    },
    close: async () => {
      await browser.close().catch(() => {});
      await site.close().catch(() => {});
      await front.close().catch(() => {});
      await maker.close().catch(() => {});
      authority.remove();
      await built.cleanup();
    },
  };
}

export const commandsOf = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __calls: Array<{ command: string; args: unknown }> }).__calls.map(
      (c) => c.command,
    ),
  );

export const callsOf = (page: Page, command: string) =>
  page.evaluate(
    (name) =>
      (window as unknown as { __calls: Array<{ command: string; args: unknown }> }).__calls
        .filter((c) => c.command === name)
        .map((c) => c.args),
    command,
  );
