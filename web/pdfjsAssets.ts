// pdf.js reads the text of the many CJK PDFs whose fonts are not embedded only with the CMaps of
// their predefined encodings, and draws the standard fonts from their own data: both ship with
// the page, under "pdfjs/", and are fetched only by pdf.js, when a PDF is read.
import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

/** The folders of pdfjs-dist copied beside the page, each with its licence. */
const PDFJS_DATA_DIRS = ["cmaps", "standard_fonts"] as const;

export function pdfjsAssets(): Plugin {
  const root = fileURLToPath(new URL("./node_modules/pdfjs-dist/", import.meta.url));
  return {
    name: "kelbo-pdfjs-data",
    apply: "build",
    generateBundle() {
      for (const dir of PDFJS_DATA_DIRS)
        for (const name of readdirSync(`${root}${dir}`).sort())
          this.emitFile({
            type: "asset",
            fileName: `pdfjs/${dir}/${name}`,
            source: readFileSync(`${root}${dir}/${name}`),
          });
    },
  };
}
