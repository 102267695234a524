// @vitest-environment node
import { describe, expect, it } from "vitest";
import { pdfjsDataNotices, unclaimedPdfjsData } from "./pdfjsAssets";

describe("the licences of the data pdf.js is given", () => {
  it("claims every file pdfjs-dist ships in the copied folders, with its licence text", () => {
    const notices = pdfjsDataNotices();
    expect(notices.map((n) => [n.name, n.license])).toEqual([
      ["pdfjs-dist/cmaps", "BSD-3-Clause"],
      ["pdfjs-dist/standard_fonts/Foxit", "BSD-3-Clause"],
      ["pdfjs-dist/standard_fonts/Liberation", "OFL-1.1"],
    ]);
    expect(notices[0].licenseText).toMatch(/^-+\nCopyright 1990-2009 Adobe Systems Incorporated\./);
    expect(notices[1].licenseText).toMatch(/^Copyright 2014 PDFium Authors/);
    expect(notices[2].licenseText).toContain("SIL OPEN FONT LICENSE Version 1.1");
  });

  it.each([
    ["cmaps", ["LICENSE", "UniGB-UCS2-H.bcmap"], []],
    ["standard_fonts", ["FoxitSerif.pfb", "LiberationSans-Bold.ttf", "LICENSE_FOXIT"], []],
    ["standard_fonts", ["NotoSansCJK.otf", "FoxitSerif.pfb"], ["NotoSansCJK.otf"]],
    ["cmaps", ["FoxitSerif.pfb"], ["FoxitSerif.pfb"]],
  ])("in %s, of %j leaves %j unclaimed", (dir, names, unclaimed) =>
    expect(unclaimedPdfjsData(dir, names)).toEqual(unclaimed),
  );
});
