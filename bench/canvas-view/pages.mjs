// Builds the benchmark pages with the front end's own vite and react plugin, as the program's page
// is built, into one folder of plain files: "bare.html" (React Flow alone) and "view.html" (the
// canvas view on the main store). The same folder is served to
// Chromium and installed in the program as its resource pack.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

export const ROOT = resolve(new URL("../..", import.meta.url).pathname);
const WEB = join(ROOT, "web");
const HERE = join(ROOT, "bench/canvas-view");

// The page sources live beside this file, outside the front end's folder: their bare imports are
// pointed at the front end's packages.
const PACKAGES = ["react-dom", "react", "@xyflow/react", "zustand", "lucide-react"];

/** Builds the pages `names` (each from "<name>.tsx" in the folder `from`, this one by default). */
export async function buildPages(out, { minify = true, from = HERE, names = ["bare", "bareCards", "view"] } = {}) {
  const { build } = await import(join(WEB, "node_modules/vite/dist/node/index.js"));
  const { default: react } = await import(join(WEB, "node_modules/@vitejs/plugin-react/dist/index.js"));
  mkdirSync(out, { recursive: true });
  for (const name of names) {
    await build({
      configFile: false,
      root: WEB,
      base: "./",
      logLevel: "error",
      plugins: [react()],
      define: {
        "process.env.NODE_ENV": '"production"',
        __KELBO_BUILD_TIME__: '"bench"',
        __KELBO_BUILD_NUMBER__: '"bench"',
        __KELBO_BACKEND_BASE__: '""',
      },
      resolve: {
        alias: PACKAGES.map((p) => ({
          find: new RegExp(`^${p.replace("/", "\\/")}(/.*)?$`),
          replacement: `${join(WEB, "node_modules", p)}$1`,
        })),
      },
      build: {
        outDir: out,
        emptyOutDir: false,
        minify,
        cssCodeSplit: false,
        lib: { entry: join(from, `${name}.tsx`), name: `bench_${name}`, formats: ["iife"], fileName: () => `${name}.js` },
        rollupOptions: { output: { assetFileNames: `${name}[extname]` } },
      },
    });
    writeFileSync(
      join(out, `${name}.html`),
      `<!doctype html>
<html lang="zh-CN">
  <head>
    <meta charset="UTF-8" />
    <title>Kelbo bench ${name}</title>
    ${existsSync(join(out, `${name}.css`)) ? `<link rel="stylesheet" href="./${name}.css" />` : ""}
  </head>
  <body style="margin: 0; background: #111">
    <div id="root" style="width: 100vw; height: 100vh"></div>
    <script src="./${name}.js"></script>
  </body>
</html>
`,
    );
  }
  // The program opens "index.html" at start: a blank page, the benchmark navigates from it.
  writeFileSync(join(out, "index.html"), "<!doctype html><title>Kelbo bench</title>");
  return names;
}
