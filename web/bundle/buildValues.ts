import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";

/** What a build stamps into the page, all of it from the source. */
export interface BuildValues {
  /** ISO 8601 UTC, to the second. */
  buildTime: string;
  /** YYYYMMDD of the build time, "-" and the commit's short tag. */
  buildNumber: string;
}

/** What the tree says of its commit: from git, or from the stamp `git archive` fills in. */
export interface SourceStamp {
  epoch?: number;
  tag?: string;
}

/** SOURCE_DATE_EPOCH as reproducible builds define it: a decimal count of seconds, or an error. */
function parseSourceDateEpoch(text: string): number {
  if (!/^\d+$/.test(text))
    throw new Error(`SOURCE_DATE_EPOCH is not a number of seconds: "${text}"`);
  return Number(text);
}

/** The stamp file's "<seconds> <tag>", or nothing while its placeholders are unfilled. */
export function parseStampFile(text: string): SourceStamp {
  const match = /^\s*(\d+)\s+([0-9a-f]{4,40})\s*$/.exec(text);
  return match ? { epoch: Number(match[1]), tag: match[2].slice(0, 7) } : {};
}

export function composeBuildValues(
  sourceDateEpoch: string | undefined,
  stamp: SourceStamp,
): BuildValues {
  const epoch =
    sourceDateEpoch !== undefined && sourceDateEpoch !== ""
      ? parseSourceDateEpoch(sourceDateEpoch)
      : stamp.epoch;
  if (epoch === undefined)
    throw new Error(
      "no build time: set SOURCE_DATE_EPOCH, or build from a git checkout or a tarball made by git archive",
    );
  const buildTime = new Date(epoch * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
  const buildNumber = `${buildTime.slice(0, 10).replace(/-/g, "")}-${stamp.tag ?? "local"}`;
  return { buildTime, buildNumber };
}

function fromGit(root: string): SourceStamp {
  try {
    const out = execFileSync("git", ["log", "-1", "--format=%ct %h", "--abbrev=7"], {
      cwd: root,
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
    });
    return parseStampFile(out);
  } catch {
    return {};
  }
}

/** The values for the tree at `webDir`: git's last commit, else "manifest/source-stamp" (filled
 * in by `git archive`), with SOURCE_DATE_EPOCH in charge of the time when it is set. */
export function buildValues(webDir: string): BuildValues {
  const root = join(webDir, "..");
  let stamp = fromGit(root);
  if (stamp.epoch === undefined) {
    try {
      stamp = parseStampFile(readFileSync(join(root, "manifest", "source-stamp"), "utf8"));
    } catch {
      stamp = {};
    }
  }
  return composeBuildValues(process.env.SOURCE_DATE_EPOCH, stamp);
}
