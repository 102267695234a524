import { getShellVersion } from "./shellVersion";
import { compareVersions, effectiveVersion } from "./versions";

export interface ShellRelease {
  version?: string;
  url?: string;
  patch?: string;
  sha256?: string;
  size?: number;
}

interface PackRelease {
  version?: string;
  url?: string;
  sha256?: string;
  size?: number;
  minShell?: string;
  notes?: string;
}

export interface VersionInfo {
  shell?: ShellRelease | null;
  resources?: PackRelease | null;
  notes?: string;
  force?: unknown;
  allowDowngrade?: unknown;
}

type UpdateKind = "shell" | "resources" | null;
type UpdateReason = "shell" | "minShell" | "resources" | "downgrade" | "";

export interface UpdateDecision {
  kind: UpdateKind;
  reason: UpdateReason;
  shell: ShellRelease | null;
  resources: PackRelease | null;
  notes: string;
  force: boolean;
  minShellBlocked: boolean;
  downgrade?: true;
}

/** true, 1 and "1" only: a text such as "true" does not count. */
const isTruthyFlag = (v: unknown) => v === true || v === 1 || v === "1";

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function decideUpdate(
  info: VersionInfo | null | undefined,
  { resourcesVersion = "", appVersion = getShellVersion() } = {},
): UpdateDecision {
  const shell = info?.shell ?? null;
  const resources = info?.resources ?? null;
  const cur = effectiveVersion(resourcesVersion, appVersion);
  const base = {
    shell,
    resources,
    force: isTruthyFlag(info?.force),
    minShellBlocked: false,
  };
  const shellNewer = !!shell?.version && compareVersions(shell.version, appVersion) > 0;
  const packNewer = !!resources?.version && compareVersions(resources.version, cur) > 0;
  const shellFits = !resources?.minShell || compareVersions(resources.minShell, appVersion) <= 0;

  if (shellNewer) return { ...base, kind: "shell", reason: "shell", notes: text(info?.notes) };
  if (packNewer && !shellFits)
    return {
      ...base,
      kind: "shell",
      reason: "minShell",
      notes: text(resources?.notes),
      minShellBlocked: true,
    };
  if (packNewer)
    return {
      ...base,
      kind: "resources",
      reason: "resources",
      notes: text(resources?.notes) || text(info?.notes),
    };
  // The shell never serves a pack older than its own built-in front end: offering one would
  // install it, restart into the built-in page and offer it again, for ever (and, forced, with
  // no way out). So a rollback goes no lower than the shell's version.
  if (
    isTruthyFlag(info?.allowDowngrade) &&
    !!resources?.version &&
    compareVersions(resources.version, cur) < 0 &&
    compareVersions(resources.version, appVersion) >= 0
  )
    return {
      ...base,
      kind: "resources",
      reason: "downgrade",
      notes: text(resources?.notes),
      downgrade: true,
    };
  return { ...base, kind: null, reason: "", notes: "" };
}

/** The one version every prompt names an update by. */
export function targetVersion(d: UpdateDecision | null | undefined): string {
  if (!d) return "";
  if (d.kind === "shell") return d.shell?.version || d.resources?.version || "";
  if (d.kind === "resources") return d.resources?.version || "";
  return "";
}

/** The store keeps update records loosely typed; a record counts only with a decided kind. */
export function decisionOf(record: { update: unknown } | null | undefined): UpdateDecision | null {
  const d = record?.update as UpdateDecision | undefined;
  return d && (d.kind === "shell" || d.kind === "resources") ? d : null;
}
