// Updates of the real program: a resource pack made by the pack script is offered by the fake
// maker's server, fetched by the shell over TLS (a test certificate authority trusted through
// SSL_CERT_FILE), verified and installed by the page, restarted into, confirmed and served on
// the next start; an unconfirmed pack is rolled back; a downloaded package is handed to the
// desktop's package installer (a fake one on PATH here) and the program ends with code 0.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  copyFileSync,
  cpSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";

import {
  PROGRAM,
  ROOT,
  chmodSync,
  join,
  programGone,
  startDesktop,
  startSession,
  testPageDir,
  waitFor,
  writeFileSync,
} from "./harness.mjs";

const work = mkdtempSync(join(tmpdir(), "kelbo-e2e-update-"));
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// The fake maker's server of the web tests and its HTTPS front, bundled for Node once.
async function loadFakes() {
  const { build } = await import(
    pathToFileURL(join(ROOT, "web/node_modules/rolldown/dist/index.mjs"))
  );
  const out = {};
  for (const [name, source] of [
    ["fakeServer", "web/tests/fakes/fakeServer.ts"],
    ["updateTls", "web/tests/fakes/routes/updateTls.ts"],
  ]) {
    const file = join(work, `${name}.mjs`);
    await build({
      input: join(ROOT, source),
      platform: "node",
      logLevel: "warn",
      output: { file, format: "esm" },
    });
    out[name] = await import(pathToFileURL(file));
  }
  return out;
}

/** The built page as a pack of another version, through the pack script's own naming. */
function makePack(version, page) {
  const repo = join(work, `repo-${version}`);
  mkdirSync(join(repo, "scripts"), { recursive: true });
  mkdirSync(join(repo, "web"), { recursive: true });
  copyFileSync(
    join(ROOT, "scripts/make-pack.sh"),
    join(repo, "scripts/make-pack.sh"),
  );
  writeFileSync(
    join(repo, "web/package.json"),
    JSON.stringify({ name: "kelbo-web", version }, null, 2),
  );
  const dist = join(repo, "dist");
  cpSync(page, dist, { recursive: true });
  writeFileSync(join(dist, "e2e-pack.txt"), `pack ${version}`);
  const printed = execFileSync(
    "bash",
    [join(repo, "scripts/make-pack.sh"), dist, join(repo, "out")],
    {
      encoding: "utf8",
    },
  ).trim();
  assert.equal(printed, join(repo, "out", `${version}.zip`));
  return readFileSync(printed);
}

// Runs in the page: clicks the first button whose text contains the given text, waiting for it.
const CLICK = `
  const [text, ms] = args;
  const end = Date.now() + (ms || 60000);
  for (;;) {
    const b = [...document.querySelectorAll("button")].find((x) => x.textContent.includes(text) && !x.disabled);
    if (b) { b.click(); return true; }
    if (Date.now() > end) throw new Error("no button " + text + " in: " + document.body.innerText.slice(0, 400));
    await new Promise((r) => setTimeout(r, 100));
  }`;
const TEXT = `
  const [text, ms] = args;
  const end = Date.now() + (ms || 60000);
  for (;;) {
    if (document.body.innerText.includes(text)) return true;
    if (Date.now() > end) throw new Error("no text " + text + " in: " + document.body.innerText.slice(0, 600));
    await new Promise((r) => setTimeout(r, 100));
  }`;

const click = (session, text, ms) => session.run(CLICK, text, ms);
const seeText = (session, text, ms) => session.run(TEXT, text, ms);

async function pointAtFake(session, base) {
  await session.reload(`localStorage.setItem('kelbo:backendBase', args[0])`, base);
}

async function openAbout(session) {
  await session.run(`
    const end = Date.now() + 60000;
    for (;;) {
      const b = document.querySelector('button[title="设置"]');
      if (b) { b.click(); break; }
      if (Date.now() > end) throw new Error("no settings button");
      await new Promise((r) => setTimeout(r, 100));
    }
    for (;;) {
      const row = document.querySelector(".set-nav-row[data-page='about']");
      if (row) { row.click(); return true; }
      await new Promise((r) => setTimeout(r, 100));
    }`);
}


let fakes;
let authority;
let maker;
let front;

before(async () => {
  fakes = await loadFakes();
  authority = fakes.updateTls.makeTestAuthority();
  maker = await fakes.fakeServer.startFakeMakerServer();
  front = await fakes.updateTls.startHttpsFront(maker.base, authority);
});
after(async () => {
  await front?.close();
  await maker?.close();
  authority?.remove();
  rmSync(work, { recursive: true, force: true });
});

describe("a resource pack update", () => {
  let desktop;
  let session;
  const pack = () => maker.state.update;

  before(async () => {
    // pages built for tests: they are pointed at the fake maker's server through local storage
    const page = await testPageDir();
    const bytes = makePack("1.1.3", page);
    pack().files["1.1.3.zip"] = new Uint8Array(bytes);
    pack().info = {
      resources: {
        version: "1.1.3",
        url: `${front.base}/files/1.1.3.zip`,
        sha256: sha256(bytes),
        size: bytes.length,
        notes: "e2e",
      },
    };
    desktop = await startDesktop();
    desktop.env.SSL_CERT_FILE = authority.caFile;
    // The program already runs an installed pack 1.1.2, so the new one records it as the pack
    // to return to until its boot is confirmed.
    cpSync(page, join(desktop.appData, "dist/1.1.2"), {
      recursive: true,
    });
    writeFileSync(
      join(desktop.appData, "dist/active.json"),
      JSON.stringify({
        attempted: false,
        previous: null,
        updatedAt: 0,
        version: "1.1.2",
      }),
    );
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("is downloaded over TLS, verified, installed, restarted into and confirmed", async () => {
    await pointAtFake(session, maker.base);
    await openAbout(session);
    await seeText(
      session,
      "发现新版本 1.1.3（当前 1.1.2）· 本次为资源包热更新",
    );
    await click(session, "下载并更新");
    await seeText(session, "已更新到 1.1.3，重启后生效", 60000);
    assert.ok(existsSync(join(desktop.appData, "dist/1.1.3/index.html")));
    assert.deepEqual(
      listFolder(join(desktop.appData, "dist/incoming")),
      [],
      "no zip is left behind",
    );
    assert.deepEqual(maker.state.update.queries.at(-1), {
      channel: "stable",
      platform: "linux",
      current: "1.1.2",
    });
    const installed = JSON.parse(
      readFileSync(join(desktop.appData, "dist/active.json"), "utf8"),
    );
    assert.deepEqual(
      [installed.version, installed.previous, installed.attempted],
      ["1.1.3", "1.1.2", false],
    );

    await session.markPage();
    await click(session, "立即重启");
    await session.waitForNewPage();
    const served = await session.run(
      `return await (await fetch('/e2e-pack.txt')).text();`,
    );
    assert.equal(served, "pack 1.1.3");
    assert.deepEqual(await session.invoke("resources_info"), {
      ok: { version: "1.1.3" },
    });
    // The reloaded page confirmed its boot: the pack to return to is gone.
    const state = await waitFor(() => {
      const s = JSON.parse(
        readFileSync(join(desktop.appData, "dist/active.json"), "utf8"),
      );
      return s.previous === null ? s : null;
    }, "the confirmed boot");
    assert.deepEqual([state.version, state.attempted], ["1.1.3", false]);
    assert.equal(existsSync(join(desktop.appData, "dist/1.1.2")), false);
  });

  it("is served again on the next start", async () => {
    await session.end();
    session = null;
    await programGone(desktop);
    session = await startSession(desktop);
    const served = await session.run(
      `return await (await fetch('/e2e-pack.txt')).text();`,
    );
    assert.equal(served, "pack 1.1.3");
  });

  it("a pack whose page never confirmed its boot is rolled back on the next start", async () => {
    await session.end();
    session = null;
    await programGone(desktop);
    // An installed 1.1.4 whose boot was announced and never confirmed, with 1.1.3 before it.
    cpSync(
      join(desktop.appData, "dist/1.1.3"),
      join(desktop.appData, "dist/1.1.4"),
      { recursive: true },
    );
    writeFileSync(
      join(desktop.appData, "dist/1.1.4/e2e-pack.txt"),
      "pack 1.1.4",
    );
    writeFileSync(
      join(desktop.appData, "dist/active.json"),
      JSON.stringify({
        attempted: true,
        previous: "1.1.3",
        updatedAt: 0,
        version: "1.1.4",
      }),
    );
    session = await startSession(desktop);
    assert.deepEqual(await session.invoke("resources_info"), {
      ok: { version: "1.1.3" },
    });
    const served = await session.run(
      `return await (await fetch('/e2e-pack.txt')).text();`,
    );
    assert.equal(served, "pack 1.1.3");
    assert.equal(
      existsSync(join(desktop.appData, "dist/1.1.4")),
      false,
      "the failed pack is deleted",
    );
  });
});

describe("an installer update", () => {
  let desktop;
  let session;

  before(async () => {
    // The package's bytes only matter to the download's check: the fake installer opens it.
    const installer = Buffer.from("!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n");
    maker.state.update.files["kelbo_1.2.0_amd64.deb"] = new Uint8Array(installer);
    maker.state.update.info = {
      shell: {
        version: "1.2.0",
        url: `${front.base}/files/kelbo_1.2.0_amd64.deb`,
        sha256: sha256(installer),
        size: installer.length,
      },
      notes: "新版安装包",
    };
    desktop = await startDesktop({ testPage: true });
    desktop.env.SSL_CERT_FILE = authority.caFile;
    // The desktop's graphical package installer, as the program finds it on PATH: it notes
    // where it was started and what it was given.
    const bin = join(desktop.home, "bin");
    mkdirSync(bin);
    writeFileSync(
      join(bin, "gdebi-gtk"),
      '#!/bin/sh\n{ pwd; for a in "$@"; do echo "$a"; done; } > installer-ran.part\nmv installer-ran.part installer-ran.txt\n',
    );
    chmodSync(join(bin, "gdebi-gtk"), 0o755);
    desktop.env.PATH = `${bin}:${desktop.env.PATH}`;
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("starts the verified installer and the program exits with code 0", async () => {
    // The driver starts this wrapper, which records how the program ended.
    const codeFile = join(desktop.home, "exit-code.txt");
    const wrapper = join(desktop.home, "kelbo-wrapper.sh");
    writeFileSync(
      wrapper,
      `#!/bin/sh\n"${PROGRAM}" "$@"\necho $? > "${codeFile}"\n`,
    );
    chmodSync(wrapper, 0o755);
    session = await startSession(desktop, { program: wrapper });
    await pointAtFake(session, maker.base);
    await openAbout(session);
    await seeText(
      session,
      "有新版本安装包 1.2.0（当前外壳 1.1.2） · 本次为安装包更新",
    );
    await click(session, "下载并安装");
    // The wrapper's shell makes the file before it writes the code into it.
    const code = await waitFor(
      () =>
        existsSync(codeFile)
          ? readFileSync(codeFile, "utf8").trim() || null
          : null,
      "the program's exit",
      60000,
    );
    assert.equal(code, "0");
    const update = join(desktop.appData, "update");
    const saved = join(update, "Kelbo_1.2.0_setup.deb");
    assert.ok(existsSync(saved));
    const ran = await waitFor(
      () =>
        existsSync(join(update, "installer-ran.txt")) &&
        readFileSync(join(update, "installer-ran.txt"), "utf8"),
      "the package installer to start",
    );
    assert.equal(ran, `${update}\n${saved}\n`);
  });
});

function listFolder(dir) {
  try {
    return readdirSync(dir);
  } catch {
    return [];
  }
}
