/** One bundled package as the licence collector found it, or something else the program
 * carries (data files, generated code) with where it comes from. */
export interface NoticePackage {
  name: string;
  version: string;
  license: string;
  licenseText: string;
  noticeText: string;
  author: string;
  /** The Debian copyright paragraph's Files: pattern; a package's own folder when absent. */
  files?: string;
  /** Where the carried files come from, when that is not their package. */
  comment?: string;
}

/** The package a module of the bundle comes from ("@scope/name" or "name"), by the last
 * node_modules folder of its path; nothing for the page's own modules. */
export function bundledPackageOf(moduleId: string): string | undefined {
  const path = moduleId.replace(/^\0/, "").replace(/\\/g, "/").split("?")[0];
  const at = path.lastIndexOf("/node_modules/");
  if (at < 0) return undefined;
  const parts = path.slice(at + "/node_modules/".length).split("/");
  if (parts[0].startsWith("@")) return parts.length > 1 ? `${parts[0]}/${parts[1]}` : undefined;
  return parts[0] || undefined;
}

/** The bundled packages that have no entry with a licence text, sorted. */
export function packagesMissing(bundled: Iterable<string>, collected: NoticePackage[]): string[] {
  const withText = new Set(collected.filter((p) => p.licenseText.trim() !== "").map((p) => p.name));
  return [...new Set(bundled)].filter((name) => !withText.has(name)).sort();
}

const byNameAndVersion = (a: NoticePackage, b: NoticePackage) =>
  a.name === b.name
    ? a.version < b.version
      ? -1
      : a.version > b.version
        ? 1
        : 0
    : a.name < b.name
      ? -1
      : 1;

const unixLines = (text: string) => text.replace(/\r\n?/g, "\n").trim();

/** The notices file: a head, then each package's name, version, licence and its own texts, in a
 * fixed order so that the same packages give the same bytes. */
export function noticesText(packages: NoticePackage[]): string {
  const rule = "-".repeat(78);
  const blocks = [...packages].sort(byNameAndVersion).map((p) => {
    const lines = [`${p.name} ${p.version}`, `License: ${p.license || "(none stated)"}`];
    if (p.author) lines.push(`Author: ${p.author}`);
    if (p.comment) lines.push(`Source: ${p.comment}`);
    lines.push("", unixLines(p.licenseText));
    if (p.noticeText.trim()) lines.push("", unixLines(p.noticeText));
    return lines.join("\n");
  });
  return [
    "Kelbo includes the following third-party packages in its page, under their own licences.",
    "",
    ...blocks.flatMap((b) => [rule, b, ""]),
  ].join("\n");
}

/** An SPDX expression in the short names of Debian's copyright format. */
export function debianLicenseName(spdx: string): string {
  return (
    spdx
      .replace(/[()]/g, "")
      .replace(/\b(A?GPL|LGPL)-(\d)\.\d-or-later\b/g, "$1-$2+")
      .replace(/\b(A?GPL|LGPL)-(\d)\.\d(-only)?\b/g, "$1-$2")
      .replace(/\s+OR\s+/g, " or ")
      .replace(/\s+AND\s+/g, " and ")
      .trim() || "unknown"
  );
}

/** The copyright holders a licence text names, else the package's author, else its authors. */
export function copyrightHolders(p: NoticePackage): string[] {
  const lines = unixLines(p.licenseText)
    .split("\n")
    .map((l) => l.trim())
    // The licence's own copyright (the FSF's in the GPL texts) is no holder of the package.
    .filter((l) => /^(copyright\b|\(c\)|©)/i.test(l) && !/Free Software Foundation/.test(l));
  // A holder's line names a year or carries the sign; the licence's own wording ("copyright
  // notice") does neither.
  const found = lines
    .filter((l) => /\b(19|20)\d\d\b/.test(l) || /^copyright\s*(\(c\)|©)/i.test(l))
    .map((l) => l.replace(/^copyright\s*(\(c\)|©)?\s*/i, "").replace(/^(\(c\)|©)\s*/i, ""))
    .filter((l) => l !== "");
  if (found.length > 0) return [...new Set(found)];
  return [p.author || `the ${p.name} authors`];
}

const debianBody = (text: string) =>
  unixLines(text)
    .split("\n")
    .map((l) => (l.trim() === "" ? " ." : ` ${l}`))
    .join("\n");

/** Licences whose full text every Debian system has in /usr/share/common-licenses: a copyright
 * file names that file instead of repeating the text. */
const COMMON_LICENCES: {
  start: RegExp;
  name: (m: RegExpExecArray) => string;
  file: (m: RegExpExecArray) => string;
}[] = [
  {
    start: /^[ \t]*Apache License\s*\n[ \t]*Version 2\.0, January 2004/im,
    name: () => "the Apache License, Version 2.0",
    file: () => "Apache-2.0",
  },
  {
    start: /^[ \t]*GNU (LESSER )?GENERAL PUBLIC LICENSE\s*\n[ \t]*Version (\d)/im,
    name: (m) => `the GNU ${m[1] ? "Lesser " : ""}General Public License, version ${m[2]}`,
    file: (m) => `${m[1] ? "LGPL" : "GPL"}-${m[2]}`,
  },
];

/** A licence text with any common licence's full text replaced by where Debian keeps it. */
export function debianLicenseBody(text: string): string {
  const lines = unixLines(text);
  const found = COMMON_LICENCES.map((c) => ({ c, m: c.start.exec(lines) })).filter(
    (f) => f.m !== null,
  );
  if (found.length === 0) return lines;
  const cut = Math.min(...found.map((f) => f.m!.index));
  const references = found.map(
    (f) =>
      `On Debian systems, the complete text of ${f.c.name(f.m!)} can be found in ` +
      `"/usr/share/common-licenses/${f.c.file(f.m!)}".`,
  );
  return [lines.slice(0, cut).trim(), ...references].filter((part) => part !== "").join("\n\n");
}

/** Debian copyright-format paragraphs ("Files:" per package, under the tree's web/node_modules)
 * with each package's licence text in full. */
export function debianCopyrightText(packages: NoticePackage[]): string {
  return [...packages]
    .sort(byNameAndVersion)
    .map((p) => {
      const holders = copyrightHolders(p);
      return [
        `Files: ${p.files ?? `web/node_modules/${p.name}/*`}`,
        `Copyright: ${holders[0]}`,
        ...holders.slice(1).map((h) => ` ${h}`),
        ...(p.comment ? [`Comment: ${p.comment}`] : []),
        `License: ${debianLicenseName(p.license)}`,
        debianBody(
          debianLicenseBody(p.licenseText) + (p.noticeText.trim() ? `\n\n${p.noticeText}` : ""),
        ),
      ].join("\n");
    })
    .join("\n\n")
    .concat("\n");
}

const XML_ENTITIES: Record<string, string> = {
  lt: "<",
  gt: ">",
  amp: "&",
  quot: '"',
  apos: "'",
};

/** A licence text as it is shipped inside a comment ("// …", "%%Copyright: …" on every line),
 * with that prefix taken off and the common indent removed. */
export function plainLicenceText(text: string): string {
  // Only the blank lines round it go: the first line's indent counts as the others' does.
  const lines = text
    .replace(/\r\n?/g, "\n")
    .replace(/^\s*\n|\s+$/g, "")
    .split("\n");
  const filled = lines.filter((l) => l.trim() !== "");
  const prefix = ["%%Copyright:", "//", "#", " *"].find(
    (p) => filled.length > 0 && filled.every((l) => l.trimStart().startsWith(p.trim())),
  );
  const bare = prefix
    ? lines.map((l) => l.trimStart().slice(prefix.trim().length).replace(/^ /, ""))
    : lines;
  const indent = Math.min(
    ...bare.filter((l) => l.trim() !== "").map((l) => /^[ \t]*/.exec(l)![0].length),
  );
  return bare
    .map((l) => l.slice(indent).trimEnd())
    .join("\n")
    .trim();
}

/** The licence a Wayland protocol's XML carries in its <copyright> element (the generated code
 * carries the same text), as plain text; empty when it has none. */
export function protocolLicenceText(xml: string): string {
  const m = /<copyright>([\s\S]*?)<\/copyright>/.exec(xml);
  if (!m) return "";
  return plainLicenceText(
    m[1].replace(/&(lt|gt|amp|quot|apos);/g, (_all, name: string) => XML_ENTITIES[name]),
  );
}
