import { describe, expect, it } from "vitest";
import {
  bundledPackageOf,
  copyrightHolders,
  debianCopyrightText,
  debianLicenseBody,
  debianLicenseName,
  noticesText,
  packagesMissing,
  plainLicenceText,
  protocolLicenceText,
  type NoticePackage,
} from "./notices";

const MIT = "MIT License\n\nCopyright (c) 2019 Ann Author\n\nPermission is hereby granted…\r\n";
const pkg = (over: Partial<NoticePackage>): NoticePackage => ({
  name: "left-pad",
  version: "1.0.0",
  license: "MIT",
  licenseText: MIT,
  noticeText: "",
  author: "",
  ...over,
});

describe("which package a bundled module comes from", () => {
  it.each([
    ["/w/web/node_modules/react/cjs/react.production.js", "react"],
    ["/w/web/node_modules/@xyflow/react/dist/esm/index.js", "@xyflow/react"],
    ["/w/web/node_modules/jszip/node_modules/pako/lib/zlib.js", "pako"],
    ["\0/w/web/node_modules/three/build/three.module.js?commonjs-proxy", "three"],
    ["C:\\w\\web\\node_modules\\nanoid\\index.browser.js", "nanoid"],
    ["/w/web/frame/about/AboutPage.tsx", undefined],
    ["/w/web/node_modules/@scope", undefined],
  ])("%s", (id, expected) => expect(bundledPackageOf(id)).toBe(expected));
});

describe("a bundled package without a licence text", () => {
  it("is named, once, whatever else was collected", () => {
    const collected = [pkg({ name: "react" }), pkg({ name: "three", licenseText: "  \n" })];
    expect(packagesMissing(["react", "three", "zustand", "three"], collected)).toEqual([
      "three",
      "zustand",
    ]);
    expect(packagesMissing(["react"], collected)).toEqual([]);
  });
});

describe("the notices file", () => {
  it("lists every package with its own texts, in the same order whatever order they came in", () => {
    const a = pkg({ name: "b-pkg", version: "2.0.0", noticeText: "NOTICE: parts by X" });
    const b = pkg({ name: "a-pkg", license: "Apache-2.0", author: "Bea" });
    const text = noticesText([a, b]);
    expect(text).toBe(noticesText([b, a]));
    expect(text.indexOf("a-pkg 1.0.0\nLicense: Apache-2.0\nAuthor: Bea")).toBeLessThan(
      text.indexOf("b-pkg 2.0.0"),
    );
    expect(text).toContain("NOTICE: parts by X");
    expect(text).not.toContain("\r");
  });
});

describe("the Debian copyright paragraphs", () => {
  it.each([
    ["MIT", "MIT"],
    ["(MIT OR GPL-3.0-or-later)", "MIT or GPL-3+"],
    ["(MIT AND Zlib)", "MIT and Zlib"],
    ["LGPL-2.1-only", "LGPL-2"],
    ["", "unknown"],
  ])("licence %j reads %j", (spdx, debian) => expect(debianLicenseName(spdx)).toBe(debian));

  it("takes the holders from the licence's copyright lines, not the licence's own wording", () => {
    const gpl = "Copyright (C) 2007 Free Software Foundation, Inc.\nthe copyright notice below\n";
    expect(
      copyrightHolders(pkg({ licenseText: `${MIT}\nCopyright 2020-2021 Bo\n${gpl}` })),
    ).toEqual(["2019 Ann Author", "2020-2021 Bo"]);
    expect(copyrightHolders(pkg({ licenseText: "Copyright (c) Meta Platforms, Inc." }))).toEqual([
      "Meta Platforms, Inc.",
    ]);
    expect(copyrightHolders(pkg({ licenseText: "Apache License", author: "Moz" }))).toEqual([
      "Moz",
    ]);
    expect(copyrightHolders(pkg({ licenseText: "Apache License" }))).toEqual([
      "the left-pad authors",
    ]);
  });

  it("names Debian's copy of a common licence instead of repeating its full text", () => {
    const apache =
      "\n                                 Apache License\n                           Version 2.0, January 2004\n  TERMS…";
    expect(debianLicenseBody(apache)).toBe(
      'On Debian systems, the complete text of the Apache License, Version 2.0 can be found in "/usr/share/common-licenses/Apache-2.0".',
    );
    const dual = `${MIT}\n\nGPL version 3\n\n                    GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007\n…`;
    const body = debianLicenseBody(dual);
    expect(body.startsWith("MIT License\n\nCopyright (c) 2019 Ann Author")).toBe(true);
    expect(body).toContain(
      'the GNU General Public License, version 3 can be found in "/usr/share/common-licenses/GPL-3"',
    );
    expect(body).not.toContain("29 June 2007");
    expect(debianLicenseBody(MIT)).toBe(MIT.trim());
  });

  it("writes one paragraph per package with its licence text as the field's body", () => {
    const text = debianCopyrightText([
      pkg({ name: "zeta" }),
      pkg({ name: "@s/alpha", license: "ISC" }),
    ]);
    const paragraphs = text.trimEnd().split("\n\n");
    expect(paragraphs).toHaveLength(2);
    expect(paragraphs[0].split("\n").slice(0, 4)).toEqual([
      "Files: web/node_modules/@s/alpha/*",
      "Copyright: 2019 Ann Author",
      "License: ISC",
      " MIT License",
    ]);
    // Every continuation line starts with a blank; an empty line of the text is " .".
    for (const p of paragraphs)
      for (const line of p.split("\n").slice(3)) expect(line).toMatch(/^ (\S|\.$)/);
    expect(paragraphs[1]).toContain("\n .\n");
  });
});

describe("what the program carries besides its packages", () => {
  it.each([
    [
      "a protocol's XML",
      "<protocol>\n  <copyright>\n    Copyright © 2020 A &lt;a@b&gt;\n\n      Permission is granted\n  </copyright>\n</protocol>",
    ],
    [
      "a PostScript comment",
      "%%Copyright: ----\n%%Copyright: Copyright © 2020 A <a@b>\n%%Copyright:\n%%Copyright:   Permission is granted\n",
    ],
    ["a C++ comment", "// Copyright © 2020 A <a@b>\r\n//\r\n//   Permission is granted\r\n"],
  ])("reads the licence text out of %s", (_what, shipped) => {
    const text = shipped.startsWith("<") ? protocolLicenceText(shipped) : plainLicenceText(shipped);
    expect(text.replace(/^----\n/, "")).toBe("Copyright © 2020 A <a@b>\n\n  Permission is granted");
  });

  it("finds no licence in a protocol without its copyright element", () =>
    expect(protocolLicenceText("<protocol name='x'><description/></protocol>")).toBe(""));

  it("names the carried files and where they come from, in the notices and the paragraphs", () => {
    const font = pkg({
      name: "pdfjs-dist/standard_fonts/Foxit",
      license: "BSD-3-Clause",
      files: "web/node_modules/pdfjs-dist/standard_fonts/Foxit*.pfb",
      comment: "pdf.js's standard fonts",
    });
    expect(noticesText([font])).toContain(
      "pdfjs-dist/standard_fonts/Foxit 1.0.0\nLicense: BSD-3-Clause\nSource: pdf.js's standard fonts\n",
    );
    expect(debianCopyrightText([font]).split("\n").slice(0, 4)).toEqual([
      "Files: web/node_modules/pdfjs-dist/standard_fonts/Foxit*.pfb",
      "Copyright: 2019 Ann Author",
      "Comment: pdf.js's standard fonts",
      "License: BSD-3-Clause",
    ]);
  });
});
