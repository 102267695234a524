// What the project screens show of a project, as pure functions: the list's time filter, search
// and sort, a project's cover, and the dates on its card.
import type { Project } from "../../canvas/model/records";

export type DateFilterId = "all" | "week" | "month" | "3month" | "custom";
export type SortKey = "updatedAt" | "createdAt";

const DAY_MS = 24 * 60 * 60 * 1000;

export const DATE_FILTERS: readonly { id: DateFilterId; label: string; days: number | null }[] = [
  { id: "all", label: "全部", days: null },
  { id: "week", label: "最近一周", days: 7 },
  { id: "month", label: "最近一个月", days: 30 },
  { id: "3month", label: "最近三个月", days: 90 },
  { id: "custom", label: "自定义", days: null },
];

export const SORT_KEYS: readonly { id: SortKey; label: string }[] = [
  { id: "updatedAt", label: "按修改时间" },
  { id: "createdAt", label: "按创建时间" },
];

export interface ListQuery {
  filter: DateFilterId;
  /** "yyyy-mm-dd" or empty: the custom range's ends, each open when empty. */
  start: string;
  end: string;
  search: string;
  sort: SortKey;
}

/** A "yyyy-mm-dd" date at the given local time of day, or null for an empty or bad text. */
function localDay(text: string, endOfDay: boolean): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const at = endOfDay
    ? new Date(+m[1], +m[2] - 1, +m[3], 23, 59, 59, 999)
    : new Date(+m[1], +m[2] - 1, +m[3], 0, 0, 0, 0);
  return at.getTime();
}

const sortValue = (p: Project, key: SortKey) =>
  typeof p[key] === "number" && Number.isFinite(p[key]) ? p[key] : p.updatedAt;

/** The projects the list shows, in its order (newest first by the chosen key). */
export function filterProjects(projects: Project[], q: ListQuery, now = Date.now()): Project[] {
  let kept = projects;
  if (q.filter === "custom") {
    const from = localDay(q.start, false);
    const to = localDay(q.end, true);
    kept = kept.filter(
      (p) => (from === null || p.updatedAt >= from) && (to === null || p.updatedAt <= to),
    );
  } else {
    const days = DATE_FILTERS.find((f) => f.id === q.filter)?.days ?? null;
    if (days !== null) kept = kept.filter((p) => now - p.updatedAt <= days * DAY_MS);
  }
  const needle = q.search.trim().toLowerCase();
  if (needle)
    kept = kept.filter((p) =>
      String(p.name ?? "")
        .toLowerCase()
        .includes(needle),
    );
  return [...kept].sort((a, b) => sortValue(b, q.sort) - sortValue(a, q.sort));
}

/** The most recently updated projects first, at most `limit`. */
export function recentProjects(projects: Project[], limit: number): Project[] {
  return [...projects].sort((a, b) => b.updatedAt - a.updatedAt).slice(0, limit);
}

export interface Cover {
  path: string;
  type: "image" | "video";
}

/** The last image or video output of the last canvas that has one. */
export function projectCover(project: Project): Cover | null {
  const canvases = Array.isArray(project.canvases) ? project.canvases : [];
  for (let c = canvases.length - 1; c >= 0; c--) {
    const nodes = Array.isArray(canvases[c].nodes) ? canvases[c].nodes : [];
    for (let n = nodes.length - 1; n >= 0; n--) {
      const node = nodes[n];
      if (node.type !== "image" && node.type !== "video") continue;
      const out = Array.isArray(node.output) ? node.output[0] : node.output;
      if (typeof out === "string" && out) return { path: out, type: node.type };
    }
  }
  return null;
}

const two = (n: number) => String(n).padStart(2, "0");

/** Two-digit hours and minutes, local time. */
export function clockText(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** Month/day without leading zeros, local time. */
function monthDayText(ms: number): string {
  const d = new Date(ms);
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

/** The card's creation date (its save time when it has none) and save time. */
export function cardDates(p: Pick<Project, "createdAt" | "updatedAt">): {
  created: string;
  saved: string;
} {
  const created = typeof p.createdAt === "number" && p.createdAt > 0 ? p.createdAt : p.updatedAt;
  return { created: monthDayText(created), saved: clockText(p.updatedAt) };
}

/** A "yyyy-mm-dd" date as the list's date field shows it: yy-mm-dd. */
export const shortDate = (text: string) => (/^\d{4}-\d{2}-\d{2}$/.test(text) ? text.slice(2) : "");
