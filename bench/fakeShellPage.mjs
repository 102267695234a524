// The benchmarks that time the front end's save passes share this: their page code bundled as
// one script each, and a run of that code in Chromium on the fake desktop shell or in the real
// program's window.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const ROOT = resolve(new URL("..", import.meta.url).pathname);

/** Page code as one script: `name` becomes a global with the entry's exports. */
export async function bundle(name, source, define = {}) {
  const { build } = await import(join(ROOT, "web/node_modules/vite/dist/node/index.js"));
  const dir = mkdtempSync(join(tmpdir(), "kelbo-bench-bundle-"));
  const entry = join(dir, "entry.ts");
  writeFileSync(entry, source);
  try {
    const out = await build({
      configFile: false,
      root: join(ROOT, "web"),
      logLevel: "error",
      define: { "process.env.NODE_ENV": '"production"', ...define },
      build: { write: false, minify: true, lib: { entry, name, formats: ["iife"], fileName: () => "b.js" } },
    });
    return (Array.isArray(out) ? out : [out]).flatMap((o) => o.output).find((o) => o.type === "chunk").code;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Runs `measure` (an async function body given `args` and `App`, the bundled `app`) in a
 * Chromium page on the fake shell with a home folder "/home/user/Kelbo"; `window.__benchIpc`
 * is the shell's bridge when the page code starts. Returns what the body returns.
 */
export async function measureOnFakeShell(app, measure, args) {
  const fake = await bundle("Fake", `export { installFakeShell } from "${ROOT}/web/tests/support/fakeShell";`);
  const { chromium } = await import(join(ROOT, "web/node_modules/playwright-core/index.mjs"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless=new", "--no-sandbox", "--disable-gpu"],
    ignoreDefaultArgs: ["--headless"],
  });
  try {
    const page = await browser.newPage();
    await page.route("http://bench.invalid/", (r) => r.fulfill({ contentType: "text/html", body: "<!doctype html>" }));
    await page.goto("http://bench.invalid/");
    await page.addScriptTag({ content: fake });
    await page.evaluate(() => {
      window.Fake.installFakeShell().disk.mkdirp("/home/user/Kelbo");
      window.__benchIpc = window.__KELBO_IPC__;
    });
    await page.addScriptTag({ content: app });
    return await page.evaluate(
      ([body, args]) => new Function("args", "App", `return (async () => { ${body} })();`)(args, window.App),
      [measure, args],
    );
  } finally {
    await browser.close();
  }
}

/**
 * Runs `measure` as `measureOnFakeShell` does, in the real program's window (its page running
 * the code through the real plugin), in a program started for this run alone. `argsOf` is given
 * the program's home folder and returns the body's `args`.
 */
export async function measureInProgram(app, measure, argsOf) {
  const { startDesktop, startSession } = await import(join(ROOT, "tests/e2e/harness.mjs"));
  const desktop = await startDesktop();
  let session;
  try {
    session = await startSession(desktop);
    return await session.run(
      `window.__benchIpc = window.__KELBO_IPC__;
       const App = new Function(args[0] + "; return App;")();
       return await new Function("args", "App", "return (async () => { " + args[1] + " })();")(args[2], App);`,
      app,
      measure,
      argsOf(desktop.home),
    );
  } finally {
    await session?.end();
    await desktop.stop();
  }
}
