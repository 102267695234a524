import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { PROGRAM, ROOT, join, pids, programGone, startDesktop, startSession, waitFor } from "./harness.mjs";

const MARKER = "kelbo-e2e-pack";

// The version of the pack that the page of the current document came from, or null for the
// compiled-in page.
const SHOWN = `const m = document.querySelector('meta[name="${MARKER}"]'); return m ? m.content : null;`;

const stateOf = (desktop) => JSON.parse(readFileSync(join(desktop.appData, "dist", "active.json"), "utf8"));

/** The built front end with a marker naming `version`, packed by the project's own pack script. */
function makePack(desktop, version, { brokenPage = false } = {}) {
  const src = join(desktop.home, `pack-src-${version}`);
  if (brokenPage) {
    // A page that never boots: no scripts, so it can never confirm itself.
    mkdirSync(src, { recursive: true });
    writeFileSync(join(src, "index.html"), `<!doctype html><html><head><meta name="${MARKER}" content="${version}"></head><body></body></html>`);
  } else {
    cpSync(join(ROOT, "web", "dist"), src, { recursive: true });
    const index = readFileSync(join(src, "index.html"), "utf8");
    writeFileSync(join(src, "index.html"), index.replace("<head>", `<head>\n    <meta name="${MARKER}" content="${version}" />`));
  }
  const out = join(desktop.home, `pack-out-${version}`);
  const r = spawnSync(join(ROOT, "scripts", "make-pack.sh"), [src, out], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const incoming = join(desktop.appData, "dist", "incoming");
  mkdirSync(incoming, { recursive: true });
  renameSync(r.stdout.trim(), join(incoming, `${version}.zip`));
}

/** A pack folder written straight to disk, as an earlier install would have left it. */
function placePack(desktop, version) {
  const dir = join(desktop.appData, "dist", version);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "index.html"), `<!doctype html><html><head><meta name="${MARKER}" content="${version}"></head><body></body></html>`);
}

function writeState(desktop, state) {
  mkdirSync(join(desktop.appData, "dist"), { recursive: true });
  writeFileSync(join(desktop.appData, "dist", "active.json"), JSON.stringify({ updatedAt: 0, ...state }));
}

async function reloadUntil(session, version) {
  await session.run("setTimeout(() => location.reload(), 0); return null;");
  await waitFor(() => session.run(SHOWN).then((v) => v === version, () => false), `the page of ${version}`);
}

// A full page confirms its own pack once its frame has first rendered. Until that call is in, a
// pack installed next could be confirmed by it instead, so every step that installs waits here.
async function bootSettled(session) {
  await waitFor(() => session.run("return !!document.querySelector('.app-frame')"), "the frame's first render");
  await session.run("await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); return null;");
}

describe("resource packs in the real program", () => {
  let desktop;
  let session;

  // Each start of the program runs the start-up rollback check again.
  async function restart(program = PROGRAM) {
    await session?.end();
    session = null;
    await programGone(desktop);
    session = await startSession(desktop, { program });
  }

  before(async () => {
    desktop = await startDesktop();
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("installs a packed front end, serves it after the reload and keeps it once the boot is confirmed", async () => {
    await restart();
    assert.equal(await session.run(SHOWN), null, "the compiled-in page at first");
    assert.deepEqual(await session.invoke("resources_info"), { ok: { version: null } });

    makePack(desktop, "2.0.0");
    assert.deepEqual(await session.invoke("install_resources", { version: "2.0.0" }), { ok: "2.0.0" });
    assert.deepEqual(await session.invoke("resources_boot_attempt"), { ok: null });
    await reloadUntil(session, "2.0.0");
    await bootSettled(session);
    assert.equal(existsSync(join(desktop.appData, "dist", "incoming", "2.0.0.zip")), false, "the archive is gone");

    // A second install has a pack to go back to, so its boot attempt is recorded.
    makePack(desktop, "2.1.0");
    assert.deepEqual(await session.invoke("install_resources", { version: "2.1.0" }), { ok: "2.1.0" });
    assert.deepEqual(await session.invoke("resources_boot_attempt"), { ok: null });
    assert.match(readFileSync(join(desktop.appData, "dist", "active.json"), "utf8"),
      /^\{"attempted":true,"previous":"2\.0\.0","updatedAt":\d+,"version":"2\.1\.0"\}$/);
    await reloadUntil(session, "2.1.0");
    const rendered = await waitFor(() => session.run("return document.getElementById('root').childElementCount"), "the pack's page to render");
    assert.ok(rendered > 0, "the pack's own scripts ran");
    const missing = await session.run("const r = await fetch('kelbo://localhost/assets/none.js'); return [r.status, await r.text()];");
    assert.deepEqual(missing, [404, "404 assets/none.js"], "a pack never falls back to the compiled-in page");

    assert.deepEqual(await session.invoke("resources_boot_ok"), { ok: null });
    assert.deepEqual(await session.invoke("resources_info"), { ok: { version: "2.1.0" } });
    assert.equal(existsSync(join(desktop.appData, "dist", "2.0.0")), false, "the confirmed install drops the previous pack");

    await restart();
    assert.equal(await session.run(SHOWN), "2.1.0", "still served after a restart");
    assert.deepEqual(stateOf(desktop), { ...stateOf(desktop), attempted: false, previous: null, version: "2.1.0" });
  });

  it("rolls back at the next start when a pack's boot is never confirmed, deleting the failed pack", async () => {
    await bootSettled(session);
    makePack(desktop, "2.2.0", { brokenPage: true });
    assert.deepEqual(await session.invoke("install_resources", { version: "2.2.0" }), { ok: "2.2.0" });
    assert.deepEqual(await session.invoke("resources_boot_attempt"), { ok: null });
    await reloadUntil(session, "2.2.0");

    await restart();
    assert.equal(await session.run(SHOWN), "2.1.0");
    const { attempted, previous, version } = stateOf(desktop);
    assert.deepEqual({ attempted, previous, version }, { attempted: false, previous: null, version: "2.1.0" });
    assert.equal(existsSync(join(desktop.appData, "dist", "2.2.0")), false);
  });

  it("decides at start-up from the state on disk", async () => {
    // [state written, packs on disk, page shown after the start, version recorded afterwards]
    const cases = [
      // unconfirmed with the previous pack complete: back to it
      [{ attempted: true, previous: "3.0.0", version: "3.1.0" }, ["3.0.0", "3.1.0"], "3.0.0", "3.0.0"],
      // unconfirmed but the previous pack is gone: nothing to go back to
      [{ attempted: true, previous: "3.0.5", version: "3.1.0" }, ["3.1.0"], "3.1.0", "3.1.0"],
      // "true" as text is no attempt
      [{ attempted: "true", previous: "3.0.0", version: "3.1.0" }, ["3.0.0", "3.1.0"], "3.1.0", "3.1.0"],
      // older than the compiled-in page: not served, and the state is left alone
      [{ attempted: false, previous: null, version: "1.0.0" }, ["1.0.0"], null, "1.0.0"],
    ];
    for (const [state, packs, shown, recorded] of cases) {
      await session.end();
      session = null;
      await programGone(desktop);
      rmSync(join(desktop.appData, "dist"), { recursive: true, force: true });
      for (const v of packs) placePack(desktop, v);
      writeState(desktop, state);
      await restart();
      const what = JSON.stringify(state);
      assert.equal(await session.run(SHOWN), shown, what);
      assert.equal(stateOf(desktop).version, recorded, what);
      assert.deepEqual(await session.invoke("resources_info"), { ok: { version: recorded } }, what);
    }
  });

  it("hands a package to the package installer: refuses bad paths and other files, then starts it and exits 0, ending its helpers", async () => {
    // A copy of the program whose bundled ffprobe hangs, so that a helper is running at the exit;
    // it is started through a wrapper that records how the program ended.
    const dir = join(desktop.home, "installed");
    mkdirSync(join(dir, "bin"), { recursive: true });
    copyFileSync(PROGRAM, join(dir, "kelbo"));
    chmodSync(join(dir, "kelbo"), 0o755);
    for (const name of ["ffprobe", "ffmpeg"]) {
      writeFileSync(join(dir, "bin", name), "#!/bin/sh\nsleep 300\n");
      chmodSync(join(dir, "bin", name), 0o755);
    }
    const exitFile = join(desktop.home, "exit-code");
    const wrapper = join(desktop.home, "kelbo-wrapped");
    writeFileSync(wrapper, `#!/bin/sh\n"${join(dir, "kelbo")}" "$@"\necho $? > "${exitFile}.tmp"\nmv "${exitFile}.tmp" "${exitFile}"\n`);
    chmodSync(wrapper, 0o755);
    // The desktop's graphical package installer, as the program finds it on PATH: it notes where
    // it runs and what it was given, and stays until the program has gone.
    const update = join(desktop.appData, "update");
    const tools = join(desktop.home, "tools");
    mkdirSync(tools);
    writeFileSync(
      join(tools, "gdebi-gtk"),
      `#!/bin/sh
{ pwd; echo "$1"; } > "${update}/ran.tmp"
mv "${update}/ran.tmp" "${update}/ran"
while kill -0 "$PPID" 2>/dev/null; do sleep 0.05; done
echo outlived > "${desktop.home}/installer-outlived"
`,
    );
    chmodSync(join(tools, "gdebi-gtk"), 0o755);
    desktop.env.PATH = `${tools}:${desktop.env.PATH}`;
    await restart(wrapper);
    const installer = "!<arch>\n";
    await session.run(
      `const ipc = window.__KELBO_IPC__;
       await ipc.invoke('plugin:fs|mkdir', { path: args[0], recursive: true });
       for (const name of ['kelbo-setup.deb', 'kelbo-setup.msi', 'kelbo-setup.run'])
         await ipc.invoke('plugin:fs|write_text_file', { path: args[0] + '/' + name, contents: args[1] });`,
      update,
      installer,
    );
    const refusals = [
      ["../kelbo-setup.deb", "非法的安装包路径"],
      ["update/../update/kelbo-setup.deb", "非法的安装包路径"],
      [`${update}/kelbo-setup.deb`, "非法的安装包路径"],
      ["update/missing.deb", "安装包文件不存在"],
      ["update", "安装包文件不存在"],
      ["update/kelbo-setup.msi", "仅允许运行 exe 安装包"],
      ["update/kelbo-setup.run", "仅允许运行 exe 安装包"],
    ];
    for (const [file, text] of refusals) {
      assert.deepEqual(await session.invoke("run_installer", { file }), { err: text, type: "string" }, file);
    }
    assert.equal(existsSync(join(update, "ran")), false, "nothing was started");

    let probed = null;
    session.invoke("media_probe", { path: join(dir, "kelbo") }).then((r) => (probed = r), (e) => (probed = String(e)));
    const helper = join(dir, "bin");
    await waitFor(() => pids(helper).length > 0, "the helper to start");

    assert.deepEqual(await session.invoke("run_installer", { file: "update/kelbo-setup.deb" }), { ok: null });
    await waitFor(() => existsSync(exitFile), "the program to exit", 60000);
    assert.equal(readFileSync(exitFile, "utf8").trim(), "0");
    // The installer writes where it runs as soon as it starts, which can be after the exit.
    const ran = await waitFor(() => {
      try {
        return readFileSync(join(update, "ran"), "utf8").trim() || null;
      } catch {
        return null;
      }
    }, "the package installer to start");
    assert.equal(ran, `${update}\n${update}/kelbo-setup.deb`, "run in the package's folder, given the package");
    await waitFor(() => existsSync(join(desktop.home, "installer-outlived")), "the installer to outlive the program");
    await waitFor(() => pids(helper).length === 0, "the helper to end");
    await session.end().catch(() => {});
    session = null;
    // The probe's call ends with the program, answered or failed; its end arrives a moment later.
    await waitFor(() => probed !== null, "the probe's call to end");
  });
});
