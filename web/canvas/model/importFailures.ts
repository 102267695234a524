// The one line that tells the user which imported files were not taken and why.
import { FILE_TEXTS } from "./actionTexts";

// Names shown per reason; the rest are counted.
const NAMES_PER_REASON = 3;

/** The one line that tells which files an import did not take and why, grouped by reason. */
export function importFailureLine(failures: readonly { name: string; reason: string }[]): string {
  const byReason = new Map<string, string[]>();
  for (const f of failures) byReason.set(f.reason, [...(byReason.get(f.reason) ?? []), f.name]);
  const groups = [...byReason].map(([reason, names]) => {
    const shown = names.slice(0, NAMES_PER_REASON).join(FILE_TEXTS.nameJoin);
    const listed =
      names.length > NAMES_PER_REASON ? FILE_TEXTS.moreNames(shown, names.length) : shown;
    return FILE_TEXTS.failureGroup(listed, reason);
  });
  return FILE_TEXTS.notImported(failures.length, groups.join(FILE_TEXTS.groupJoin));
}
