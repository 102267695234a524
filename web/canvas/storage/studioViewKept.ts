// The studio's view (where the user left it) as each project file's recorded text holds it: a
// file that differs from ours in it alone is no change to take, merge or keep beside.
import { type Project } from "../model/records";
import { normalizeStudio } from "../../studio/model/studioRecord";
import type { Studio } from "../../studio/model/studioTypes";
import { type FileMemory } from "./diskMemory";
import { joinPath, normPath } from "./paths";
import { PROJECT_FILE, type LoadedProject } from "./projectFormat";
import { projectText, same, type Stored } from "./folderRecords";

// Where the user left the studio (its tab and episode) is kept in the project file, but moving
// around is no edit of the project: it is written with the next save, and a file that differs
// from ours in it alone is no change to take, merge or keep beside. So the view that each project
// file's recorded text holds is kept apart, to tell "unchanged but for the view" without reading
// the text again.
type StudioView = Studio["lastView"];
const keptViews = new Map<string, StudioView>();
export const viewOf = (project: Project): StudioView => normalizeStudio(project.studio).lastView;
const sameView = (a: StudioView, b: StudioView) => same(a ?? null, b ?? null);

/** Records the view held by the text recorded as ours for the project file (null: none). */
export function keepView(path: string, mine: string | null, project: Project): void {
  if (mine === null) keptViews.delete(path);
  else keptViews.set(path, viewOf(project));
}

// One answer per project and view: a look every few seconds asks again for the same one.
const withViews = new WeakMap<LoadedProject, { view: StudioView; project: LoadedProject }>();

/** The project with the studio's view replaced; the same object when it already has that view. */
export function withView(project: LoadedProject, view: StudioView): LoadedProject {
  if (sameView(viewOf(project), view)) return project;
  const hit = withViews.get(project);
  if (hit && sameView(hit.view, view)) return hit.project;
  const studio: Studio = { ...normalizeStudio(project.studio) };
  if (view) studio.lastView = view;
  else delete studio.lastView;
  const out = { ...project, studio };
  withViews.set(project, { view, project: out });
  return out;
}

/** The project as it would be with the view its project file holds (as last written or read). */
function atKeptView(path: string, project: LoadedProject): LoadedProject {
  return keptViews.has(path) ? withView(project, keptViews.get(path)) : project;
}

/** Whether the project file holds our records but for the studio's view. */
export function savedButView(path: string, seen: FileMemory, project: LoadedProject): boolean {
  return seen.mine !== null && seen.mine === projectText(atKeptView(path, project));
}

/**
 * Whether the studio's view of the project is not the one its project file holds: a save would
 * write the file for it alone. False when the file's records are unknown here.
 */
export function viewAheadOfFile(project: Project, dir: string): boolean {
  const path = joinPath(normPath(dir), PROJECT_FILE);
  return keptViews.has(path) && !sameView(keptViews.get(path), viewOf(project));
}

/** Two project file records the same but for the studio's view. */
export function sameButView(a: Stored, b: Stored): boolean {
  const bare = (r: Stored) => {
    if (!r.studio || typeof r.studio !== "object") return r;
    const studio = { ...(r.studio as Stored) };
    delete studio.lastView;
    return { ...r, studio };
  };
  return same(bare(a), bare(b));
}
