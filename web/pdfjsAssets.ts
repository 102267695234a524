// pdf.js reads the text of the many CJK PDFs whose fonts are not embedded only with the CMaps of
// their predefined encodings, and draws the standard fonts from their own data: both ship with
// the page, under "pdfjs/", and are fetched only by pdf.js, when a PDF is read.
import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { plainLicenceText, type NoticePackage } from "./bundle/notices";

/** The folders of pdfjs-dist copied beside the page. */
const PDFJS_DATA_DIRS = ["cmaps", "standard_fonts"] as const;

/** Whose each copied file is and under what licence, from the licence file shipped beside it.
 * None of them is a package of its own, so the licence collector never sees them: a file that
 * no row claims stops the build. */
const PDFJS_DATA_LICENCES: {
  dir: (typeof PDFJS_DATA_DIRS)[number];
  files: RegExp;
  pattern: string;
  licenceFile: string;
  name: string;
  license: string;
  author: string;
}[] = [
  {
    dir: "cmaps",
    files: /\.bcmap$/,
    pattern: "*.bcmap",
    licenceFile: "LICENSE",
    name: "pdfjs-dist/cmaps",
    license: "BSD-3-Clause",
    author: "Adobe Systems Incorporated",
  },
  {
    dir: "standard_fonts",
    files: /^Foxit.*\.pfb$/,
    pattern: "Foxit*.pfb",
    licenceFile: "LICENSE_FOXIT",
    name: "pdfjs-dist/standard_fonts/Foxit",
    license: "BSD-3-Clause",
    author: "PDFium Authors",
  },
  {
    dir: "standard_fonts",
    files: /^Liberation.*\.ttf$/,
    pattern: "Liberation*.ttf",
    licenceFile: "LICENSE_LIBERATION",
    name: "pdfjs-dist/standard_fonts/Liberation",
    license: "OFL-1.1",
    author: "Red Hat, Inc. and Google Corporation",
  },
];

const pdfjsRoot = () => fileURLToPath(new URL("./node_modules/pdfjs-dist/", import.meta.url));
const isLicenceFile = (name: string) => /^licen[cs]e/i.test(name);

/** The notices of the data pdf.js is given, each with the licence text shipped beside it. */
export function pdfjsDataNotices(): NoticePackage[] {
  const root = pdfjsRoot();
  const version = JSON.parse(readFileSync(`${root}package.json`, "utf8")).version ?? "";
  return PDFJS_DATA_LICENCES.map((row) => ({
    name: row.name,
    version,
    license: row.license,
    licenseText: plainLicenceText(readFileSync(`${root}${row.dir}/${row.licenceFile}`, "utf8")),
    noticeText: "",
    author: row.author,
    files: `web/node_modules/pdfjs-dist/${row.dir}/${row.pattern}`,
    comment: `pdf.js's ${row.dir.replace("_", " ")}, copied into the page as pdfjs/${row.dir}/`,
  }));
}

/** The copied files that no licence row claims, by their folder. */
export function unclaimedPdfjsData(dir: string, names: string[]): string[] {
  return names.filter(
    (name) =>
      !isLicenceFile(name) &&
      !PDFJS_DATA_LICENCES.some((row) => row.dir === dir && row.files.test(name)),
  );
}

export function pdfjsAssets(): Plugin {
  const root = pdfjsRoot();
  return {
    name: "kelbo-pdfjs-data",
    apply: "build",
    generateBundle() {
      for (const dir of PDFJS_DATA_DIRS) {
        const names = readdirSync(`${root}${dir}`).sort();
        const unclaimed = unclaimedPdfjsData(dir, names);
        if (unclaimed.length > 0)
          this.error(`pdf.js data with no licence in the notices: ${dir}/${unclaimed.join(", ")}`);
        for (const name of names)
          this.emitFile({
            type: "asset",
            fileName: `pdfjs/${dir}/${name}`,
            source: readFileSync(`${root}${dir}/${name}`),
          });
      }
    },
  };
}
