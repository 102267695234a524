// The start of the store in each mode: on the desktop the registry's projects from their project
// files and then their canvases, on the phone the desktop's list (the last one cached first).
import { isDesktopShell, isRemoteFileMode } from "../storage/modeFlags";
import { joinPath, normPath, REMOTE_PREFIX } from "../storage/paths";
import { fsExists } from "../storage/fileAccess";
import { remoteFetch } from "../storage/relayDataChannel";
import {
  loadProjectFromDir,
  readProjectSummary,
  type LoadedProject,
} from "../storage/projectStore";
import { PROJECT_FILE } from "../storage/projectFormat";
import { loadRegistry, type RegistryItem } from "../storage/registry";
import { followActive } from "./canvasChange";
import { idMap, makeCanvas, makeProject, type CanvasNode, type Project } from "./records";
import { PROJECT_TEXTS } from "./projectTexts";
import {
  asOwnProject,
  markOnDisk,
  pickUp,
  setCanvasesRead,
  standBy,
  unread,
  type OpsContext,
} from "./projectTrack";
import { messageOf } from "../../frame/messageOf";

/** A listed project folder whose project file could not be read: shown, not opened. */
export interface DamagedProject {
  id: string;
  name: string;
  dir: string;
  reason: string;
}

const REMOTE_CACHE_KEY = "kelbo:remoteProjectsCache";
const REMOTE_RETRY_WAITS_MS = [0, 1000, 2000, 4000];
const CACHED_COVER_ID = "__cached_cover";
// Project files asked of the shell at once while the start reads the registry's projects.
const SUMMARIES_IN_FLIGHT = 8;
const wait = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

// ---- phone cache ----

interface CachedItem {
  id: string;
  name: string;
  createdAt: number | null;
  updatedAt: number;
  canvasCount: number;
  cover: { path: string; type: "image" | "video" } | null;
}

function coverOf(p: Project): CachedItem["cover"] {
  for (let c = p.canvases.length - 1; c >= 0; c--) {
    const nodes = p.canvases[c].nodes;
    for (let n = nodes.length - 1; n >= 0; n--) {
      const node = nodes[n];
      const out = Array.isArray(node.output) ? node.output[0] : node.output;
      if (out && (node.type === "image" || node.type === "video"))
        return { path: out, type: node.type };
    }
  }
  return null;
}

function writeRemoteCache(projects: Project[]): void {
  const items: CachedItem[] = projects.map((p) => ({
    id: p.id,
    name: p.name,
    createdAt: p.createdAt ?? null,
    updatedAt: p.updatedAt ?? 0,
    canvasCount: p.canvases.length,
    cover: coverOf(p),
  }));
  try {
    localStorage.setItem(REMOTE_CACHE_KEY, JSON.stringify({ ts: Date.now(), items }));
  } catch {
    // the cache only speeds up the next start
  }
}

function readRemoteCache(): CachedItem[] {
  try {
    const v = JSON.parse(localStorage.getItem(REMOTE_CACHE_KEY) ?? "null") as { items?: unknown };
    return Array.isArray(v?.items) ? (v.items as CachedItem[]) : [];
  } catch {
    return [];
  }
}

function standByProject(item: CachedItem): Project {
  const base = makeProject(String(item.name ?? ""));
  const count = Math.max(0, Number(item.canvasCount) || 0);
  const canvases = Array.from({ length: count }, (_, i) => makeCanvas(`画布 ${i + 1}`));
  if (item.cover && canvases.length > 0) {
    const cover = {
      id: CACHED_COVER_ID,
      type: item.cover.type,
      output: item.cover.path,
    } as unknown as CanvasNode;
    canvases[canvases.length - 1] = { ...canvases[canvases.length - 1], nodes: [cover] };
  }
  const project: Project = {
    ...base,
    id: String(item.id),
    createdAt: item.createdAt ?? 0,
    updatedAt: item.updatedAt ?? 0,
    canvases,
    activeCanvasId: canvases[0]?.id ?? base.activeCanvasId,
  };
  standBy.add(project);
  return project;
}

export const remotePath = (id: string) => `${REMOTE_PREFIX}${id}`;

async function hasProjectFile(dir: string): Promise<boolean> {
  const file = joinPath(normPath(dir), PROJECT_FILE);
  try {
    return (await fsExists(file)) || (await fsExists(`${file}.bak`));
  } catch {
    return false;
  }
}

export async function bootstrap(ctx: OpsContext): Promise<void> {
  const { set } = ctx;
  if (isRemoteFileMode()) return bootstrapPhone(ctx);
  if (!isDesktopShell) {
    set({ storageReady: true });
    return;
  }
  return bootstrapDesktop(ctx);
}

async function bootstrapPhone(ctx: OpsContext): Promise<void> {
  const { set, get } = ctx;
  set({ remoteListStatus: "loading", remoteListError: "" });
  if (get().projects.length === 0) {
    const cached = readRemoteCache().map(standByProject);
    if (cached.length > 0) {
      const projectDirs = idMap(cached.map((p) => [p.id, remotePath(p.id)] as const));
      set({ projects: cached, projectDirs });
    }
  }
  let lastError: unknown = null;
  for (const ms of REMOTE_RETRY_WAITS_MS) {
    if (ms > 0) await wait(ms);
    try {
      const res = await remoteFetch("/v1/projects");
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      const body = (await res.json().catch(() => ({}))) as { projects?: { id?: unknown }[] };
      const ids = (Array.isArray(body?.projects) ? body.projects : [])
        .map((p) => (typeof p?.id === "string" ? p.id : ""))
        .filter(Boolean);
      const projects: Project[] = [];
      for (const id of ids) {
        try {
          const loaded = await loadProjectFromDir(remotePath(id));
          markOnDisk(loaded);
          projects.push(loaded);
        } catch (error) {
          console.warn(PROJECT_TEXTS.remoteLoadFailed, id, error);
        }
      }
      writeRemoteCache(projects);
      const chosen = pickUp.openWhenLoaded;
      pickUp.openWhenLoaded = null;
      set((s) => {
        const active = projects.some((p) => p.id === s.activeProjectId)
          ? s.activeProjectId
          : (projects[0]?.id ?? null);
        return followActive(s, {
          projects,
          projectDirs: idMap(projects.map((p) => [p.id, remotePath(p.id)] as const)),
          activeProjectId: active,
          storageReady: true,
          remoteListStatus: "ok",
          remoteListError: "",
        });
      });
      if (chosen && projects.some((p) => p.id === chosen)) get().openProject(chosen);
      return;
    } catch (error) {
      lastError = error;
    }
  }
  console.warn(PROJECT_TEXTS.remoteListFailed, lastError);
  set({
    storageReady: true,
    remoteListStatus: "error",
    remoteListError: messageOf(lastError, PROJECT_TEXTS.noDesktop),
  });
}

// The registry's project files, read a few at a time: one after another, each read waited for
// the shell's answer before the next was asked for, and a hundred projects held the first draw
// back by a fifth of a second. Each answer is taken in the registry's order all the same.
function readSummaries(items: readonly RegistryItem[]): Promise<LoadedProject>[] {
  let inFlight = 0;
  const waiting: (() => void)[] = [];
  const read = (item: RegistryItem) =>
    new Promise<LoadedProject>((resolve, reject) => {
      const start = () => {
        inFlight++;
        readProjectSummary(item.dir, { knownId: item.id })
          .then(resolve, reject)
          .finally(() => {
            inFlight--;
            waiting.shift()?.();
          });
      };
      if (inFlight < SUMMARIES_IN_FLIGHT) start();
      else waiting.push(start);
    });
  // A folder listed twice under one id is read once.
  const byKey = new Map<string, Promise<LoadedProject>>();
  const out = items.map((item) => {
    const key = `${normPath(item.dir)}\n${item.id}`;
    if (!byKey.has(key)) byKey.set(key, read(item));
    return byKey.get(key)!;
  });
  // Settled without a reader until their turn comes: a read that fails is not left unhandled.
  for (const p of out) p.catch(() => {});
  return out;
}

// The start reads every project's "project.json" only, so that the workbench is drawn in the
// same time however many canvases the projects hold; the canvases are read after the first
// draw, one project after another, the last active one first, and at once for a project the
// user opens before its turn.
async function bootstrapDesktop(ctx: OpsContext): Promise<void> {
  const { set } = ctx;
  const registry = loadRegistry();
  const projects: Project[] = [];
  const projectDirs = idMap<string>();
  const damagedProjects: DamagedProject[] = [];
  unread.clear();
  const summaries = readSummaries(registry.items);
  for (const [i, item] of registry.items.entries()) {
    // A copy given an id of its own is listed again under it: one folder loads once.
    if (Object.values(projectDirs).includes(normPath(item.dir))) continue;
    try {
      const shown = asOwnProject(await summaries[i], item.dir, { projects, projectDirs });
      projects.push(shown);
      projectDirs[shown.id] = normPath(item.dir);
      unread.add(shown.id);
    } catch (error) {
      console.warn(PROJECT_TEXTS.loadFailed, item.dir, error);
      // A folder that is gone is passed over; a project file that is there but cannot be read
      // is shown, so that its project does not look lost.
      if (await hasProjectFile(item.dir))
        damagedProjects.push({
          id: String(item.id ?? ""),
          name: String(item.name ?? ""),
          dir: normPath(item.dir),
          reason: messageOf(error, String(error)),
        });
    }
  }
  const last = registry.lastActiveId;
  const activeProjectId = projects.some((p) => p.id === last) ? last : (projects[0]?.id ?? null);
  set((s) =>
    followActive(s, {
      projects,
      projectDirs,
      activeProjectId,
      damagedProjects,
      storageReady: true,
    }),
  );
  const order = [...projects].sort(
    (a, b) => Number(b.id === activeProjectId) - Number(a.id === activeProjectId),
  );
  // After the first draw, without holding it.
  setCanvasesRead(
    new Promise((done) =>
      setTimeout(
        () =>
          void readInTurn(
            ctx,
            order.map((p) => p.id),
          ).then(done),
        0,
      ),
    ),
  );
}

const reading = new Map<string, Promise<void>>();

/** Reads the canvases of a project shown from its project file; settles once it is whole. */
export function readCanvasesOf(ctx: OpsContext, id: string): Promise<void> {
  const { set, get } = ctx;
  if (!unread.has(id)) return Promise.resolve();
  const pending = reading.get(id);
  if (pending) return pending;
  const run = (async () => {
    const dir = get().projectDirs[id];
    if (!dir) return;
    let loaded: LoadedProject;
    try {
      loaded = await loadProjectFromDir(dir, { knownId: id });
    } catch (error) {
      // The card stays as its project file describes it; opening it tries again.
      console.warn(PROJECT_TEXTS.loadFailed, dir, error);
      return;
    } finally {
      reading.delete(id);
    }
    unread.delete(id);
    set((s) => {
      const shown = s.projects.find((p) => p.id === id);
      if (!shown) return {};
      // What was changed on the card meanwhile (its name) stays; the rest is the folder's.
      const whole: Project =
        shown.name === loaded.name
          ? { ...loaded, id }
          : { ...loaded, id, name: shown.name, updatedAt: shown.updatedAt };
      if (whole.name === loaded.name && loaded.id === id) markOnDisk(whole);
      return followActive(s, { projects: s.projects.map((p) => (p === shown ? whole : p)) });
    });
    if (get().activeProjectId === id) ctx.resume();
  })();
  reading.set(id, run);
  return run;
}

async function readInTurn(ctx: OpsContext, ids: string[]): Promise<void> {
  for (const id of ids) await readCanvasesOf(ctx, id);
}
