// Unit tests only: one project folder open at once on a desktop page (its fake shell) and on a
// phone page (its channel to the fake data service over the same disk), each with the real
// store, autosave, project store and remote-run modules of its own, as two pages hold them.
// The phone's run requests reach the desktop as the data service's "remote-run" event.
import { vi } from "vitest";
import { createFakeDataService } from "./fakeDataService";
import { installFakeShell } from "./fakeShell";
import { MemoryDisk } from "./memoryDisk";
import { seedRecentProjects } from "./storageModes";
import type { CanvasNode } from "../../canvas/model/records";
import type { Studio } from "../../studio/model/studioTypes";

export const SHARED_PARENT = "/home/user/Kelbo";

async function sideModules() {
  return {
    app: await import("../../canvas/model/appStore"),
    autosave: await import("../../canvas/autosave"),
    run: await import("../../canvas/remoteRun"),
    ps: await import("../../canvas/storage/projectStore"),
    records: await import("../../canvas/model/records"),
    seam: await import("../../canvas/model/generationSeam"),
  };
}

/** The director's store and scene persistence of one side, loaded with its page's modules. */
async function directorModules() {
  return {
    store: await import("../../director/store"),
    scene: await import("../../director/scenePersistence"),
  };
}
export type DirectorSide = Awaited<ReturnType<typeof directorModules>>;

export type Side = Awaited<ReturnType<typeof sideModules>> & {
  store: Awaited<ReturnType<typeof sideModules>>["app"]["useAppStore"];
};

function side(m: Awaited<ReturnType<typeof sideModules>>): Side {
  return { ...m, store: m.app.useAppStore };
}

/** Puts the page's address and globals as a page of that mode has them before its modules load. */
function freshModules(search: string) {
  vi.resetModules();
  window.history.replaceState(null, "", `/${search}`);
}

export interface TwoSidesOptions {
  /** The nodes of the project's canvas when both open it. */
  nodes?: (records: Side["records"]) => CanvasNode[];
  /** The project's studio record when both open it. */
  studio?: () => Studio;
  /** Runs on the phone before its list is read: a phone project cache, a slow desktop. */
  beforePhoneStart?: (service: ReturnType<typeof createFakeDataService>) => void;
  /** Each side also loads the director's store and scene persistence (`director` of the result). */
  director?: boolean;
  /** The phone opens the project (false: it stays on its home). */
  phoneOpens?: boolean;
  /** The phone talks to an older desktop: no ETag in its answers, no write conditions heard. */
  olderDesktop?: boolean;
}

/** A request as an older desktop hears it: without the conditions of a write. */
function unconditional(init?: RequestInit): RequestInit | undefined {
  if (!init?.headers) return init;
  const headers = new Headers(init.headers);
  headers.delete("If-Match");
  headers.delete("If-None-Match");
  return { ...init, headers: Object.fromEntries(headers.entries()) };
}

/** An answer as an older desktop gives it: without an ETag. */
async function withoutEtag(res: Response): Promise<Response> {
  const headers = new Headers(res.headers);
  headers.delete("ETag");
  const body = res.status === 204 ? null : await res.arrayBuffer();
  return new Response(body, { status: res.status, headers });
}

export async function twoSides(options: TwoSidesOptions = {}) {
  const disk = new MemoryDisk();
  delete window.__KELBO_IPC__;
  delete window.__KELBO_REMOTE_DATA__;
  freshModules("");
  const shell = installFakeShell({ disk });
  const desktop = side(await sideModules());
  const desktopDirector = options.director ? await directorModules() : null;
  const made = await desktop.ps.createProjectAt(SHARED_PARENT, "共用项目");
  const canvasId = made.project.canvases[0].id;
  const nodes = options.nodes?.(desktop.records) ?? [];
  await desktop.ps.saveProjectToDir(
    {
      ...made.project,
      canvases: [{ ...made.project.canvases[0], nodes }],
      ...(options.studio ? { studio: options.studio() } : {}),
    },
    made.dir,
  );
  const projectId = made.project.id;
  const dir = made.dir;
  seedRecentProjects([{ id: projectId, name: "共用项目", dir }], projectId);
  await desktop.store.getState().bootstrapFromDisk();
  desktop.store.getState().openProject(projectId);

  // The phone's page: the bridge stays for the desktop's modules, but the phone's fix their mode
  // from the address, and never use it.
  freshModules("?mobile=1");
  const service = createFakeDataService({
    disk,
    projects: [{ id: projectId, name: "共用项目", dir, updatedAt: 1 }],
  });
  window.__KELBO_REMOTE_DATA__ = {
    fetch: async (path, init) => {
      const res = await service.fetch(path, options.olderDesktop ? unconditional(init) : init);
      if (res.status === 202 && path.endsWith("/run"))
        shell.emit("remote-run", service.runs.at(-1));
      return options.olderDesktop ? withoutEtag(res) : res;
    },
  };
  options.beforePhoneStart?.(service);
  const phone = side(await sideModules());
  const phoneDirector = options.director ? await directorModules() : null;
  const started = phone.store.getState().bootstrapFromDisk();
  if (options.phoneOpens !== false) {
    await started;
    phone.store.getState().openProject(projectId);
  }

  const stops: (() => void)[] = [];
  const canvasPath = `${dir}/canvases/${canvasId}.json`;
  const readCanvas = () => JSON.parse(disk.text(canvasPath) ?? "{}");
  /** The files the other side's versions were kept in, relative to the folder. */
  const sideCopies = () => Object.keys(disk.tree(dir)).filter((k) => k.includes(".conflict-"));
  const projectPath = `${dir}/project.json`;
  /** The project file as it is now, parsed. */
  const readProject = () => JSON.parse(disk.text(projectPath) ?? "{}");
  /** The project file's side copies, parsed, with whether a notice on either side tells of each. */
  const projectCopies = () => {
    const told = new Set(
      [desktop, phone].flatMap((s) => s.store.getState().conflictCopies.map((n) => n.file)),
    );
    return sideCopies()
      .filter((f) => f.startsWith("project.conflict-"))
      .map((file) => ({
        file,
        told: told.has(file),
        record: JSON.parse(disk.text(`${dir}/${file}`)!),
      }));
  };
  return {
    disk,
    shell,
    director: { desktop: desktopDirector, phone: phoneDirector },
    service,
    desktop,
    phone,
    phoneStarted: started,
    projectId,
    canvasId,
    dir,
    canvasPath,
    readCanvas,
    readProject,
    projectCopies,
    sideCopies,
    /** Both autosaves installed, as each page's frame installs its own. */
    installAutosaves() {
      stops.push(desktop.autosave.installAutosave(), phone.autosave.installAutosave());
      stops.push(desktop.run.listenRemoteRun());
    },
    /**
     * The titles of the nodes of the canvas file and of every side copy, and the side copies
     * neither store tells of: what a test checks to see that no edit of either side was lost.
     */
    everything() {
      const titles = new Set<string>();
      const tree = disk.tree(dir);
      for (const [path, text] of Object.entries(tree)) {
        if (!path.startsWith("canvases/") || !path.endsWith(".json")) continue;
        for (const n of JSON.parse(text).nodes ?? []) titles.add(String(n.title));
      }
      const told = new Set(
        [desktop, phone].flatMap((s) => s.store.getState().conflictCopies.map((n) => n.file)),
      );
      return { titles, untold: sideCopies().filter((f) => !told.has(f)) };
    },
    stop() {
      for (const s of stops.splice(0)) s();
    },
  };
}

/** Adds a node titled `title` to the side's open canvas; answers its id. */
export function addTitled(s: Side, title: string, at = { x: 0, y: 0 }): string {
  s.store.getState().addNode("text", at);
  const id = s.store.getState().selectedNodeId!;
  s.store.getState().updateNode(id, { title });
  return id;
}

export const titlesOn = (s: Side) =>
  (s.store.getState().getActiveCanvas()?.nodes ?? []).map((n) => n.title);

/** The rig's result: both sides, the disk and the data service. */
export type Rig = Awaited<ReturnType<typeof twoSides>>;

/** An image card and a text card, the canvas most two-writer cases start from. */
export function imageAndText(records: Side["records"]): CanvasNode[] {
  return [
    { ...records.makeNode("image", { x: 0, y: 0 }), id: "n1", title: "图片" },
    { ...records.makeNode("text", { x: 300, y: 0 }), id: "n2", title: "文本" },
  ];
}

/** One card of a side's open canvas, by id. */
export const nodeOf = (s: Side, id: string) =>
  s.store
    .getState()
    .getActiveCanvas()!
    .nodes.find((n) => n.id === id);
