import { existsSync, readdirSync, readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import license from "rollup-plugin-license";
import { buildValues } from "./bundle/buildValues";
import {
  bundledPackageOf,
  debianCopyrightText,
  noticesText,
  packagesMissing,
  type NoticePackage,
} from "./bundle/notices";
import { protocolNotices } from "./bundle/protocolNotices";
import { pdfjsAssets, pdfjsDataNotices } from "./pdfjsAssets";

// The build values come from the source, never from the clock: the same commit builds the same
// page (SOURCE_DATE_EPOCH when set, else the last commit's time).
const { buildTime, buildNumber } = buildValues(__dirname);

/** The licences of every package bundled into the page: "THIRD-PARTY-NOTICES.txt" (shown by the
 * about page, installed with the program) and the Debian copyright stanzas of the same packages,
 * with what the program carries that is no bundled package: pdf.js's CMaps and standard fonts
 * and the compiled-in Wayland protocol code. The build fails when one of them has no licence
 * text, or when the collector missed a package that the bundle holds. */
function licenceNotices(): Plugin[] {
  // A package published without its licence file gets the text of its own repository, kept in
  // bundle/licence-texts/<name>.txt; a new package without one still fails the build.
  const keptText = (name: string) => {
    const file = `${__dirname}/bundle/licence-texts/${name.replace("/", "__")}.txt`;
    return existsSync(file) ? readFileSync(file, "utf8") : "";
  };
  // Packages whose published file is itself a bundle of others: those travel inside it, so
  // their notices must too (jszip's browser file holds pako, lie, immediate and setimmediate).
  const carried: Record<string, string[]> = { jszip: ["pako", "lie", "immediate", "setimmediate"] };
  const installed = (name: string): NoticePackage => {
    const dir = `${__dirname}/node_modules/${name}`;
    const pkg = JSON.parse(readFileSync(`${dir}/package.json`, "utf8"));
    const file = readdirSync(dir).find((f) => /^licen[cs]e/i.test(f));
    return {
      name,
      version: pkg.version ?? "",
      license: pkg.license ?? "",
      licenseText: file ? readFileSync(`${dir}/${file}`, "utf8") : "",
      noticeText: "",
      author: typeof pkg.author === "string" ? pkg.author : (pkg.author?.name ?? ""),
    };
  };
  let collected: NoticePackage[] = [];
  const collector = license({
    thirdParty: {
      multipleVersions: true,
      // The collector writes a file of its own; the build emits the notices itself, into
      // whichever folder it builds.
      output: {
        file: `${__dirname}/node_modules/.cache/kelbo-third-party.txt`,
        template(dependencies) {
          collected = dependencies.map((d) => ({
            name: d.name ?? "",
            version: d.version ?? "",
            license: d.license ?? "",
            licenseText: d.licenseText || keptText(d.name ?? ""),
            noticeText: d.noticeText ?? "",
            author: d.author?.text() ?? "",
          }));
          return noticesText(collected);
        },
      },
    },
  }) as Plugin;
  const check: Plugin = {
    name: "kelbo-licence-check",
    apply: "build",
    generateBundle(_options, bundle) {
      const bundled = new Set<string>();
      for (const item of Object.values(bundle)) {
        if (item.type !== "chunk") continue;
        for (const id of item.moduleIds) {
          const pkg = bundledPackageOf(id);
          if (pkg) bundled.add(pkg);
        }
      }
      for (const [outer, inner] of Object.entries(carried))
        if (bundled.has(outer))
          for (const name of inner)
            if (!collected.some((p) => p.name === name)) {
              collected.push(installed(name));
              bundled.add(name);
            }
      const missing = packagesMissing(bundled, collected);
      if (missing.length > 0) this.error(`bundled without a licence text: ${missing.join(", ")}`);
      let extra: NoticePackage[];
      try {
        extra = [...pdfjsDataNotices(), ...protocolNotices()];
      } catch (e) {
        this.error(`the notices of what the program carries: ${(e as Error).message}`);
      }
      const unlicensed = extra.filter((p) => p.licenseText.trim() === "").map((p) => p.name);
      if (unlicensed.length > 0)
        this.error(`carried without a licence text: ${unlicensed.join(", ")}`);
      collected = [...collected.filter((p) => !extra.some((c) => c.name === p.name)), ...extra];
      this.emitFile({
        type: "asset",
        fileName: "THIRD-PARTY-NOTICES.txt",
        source: noticesText(collected),
      });
      this.emitFile({
        type: "asset",
        fileName: "THIRD-PARTY-COPYRIGHT.dep5",
        source: debianCopyrightText(collected),
      });
    },
  };
  return [{ ...collector, apply: "build" }, check];
}

// The same build is served by the program's URL scheme and by resource packs, so every
// reference must be relative ("./assets/...").
// `vite build --mode test` makes a page for tests, which also takes the maker's server address
// from local storage; every other build ships and ignores it.
export default defineConfig(({ mode }) => ({
  base: "./",
  plugins: [react(), pdfjsAssets(), ...licenceNotices()],
  define: {
    __KELBO_BUILD_TIME__: JSON.stringify(buildTime),
    __KELBO_BUILD_NUMBER__: JSON.stringify(buildNumber),
    __KELBO_BACKEND_BASE__: JSON.stringify(process.env.KELBO_BACKEND_BASE ?? ""),
    __KELBO_TEST_BUILD__: JSON.stringify(mode === "test"),
  },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
  },
}));
