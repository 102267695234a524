// Reading back what changed in a project's files, and picking a project up when it is opened:
// a stand-in shown from its project file is read whole first, a phone's stand-by project opens
// once the desktop's list has loaded it.
import { isNotOurFolder } from "../storage/folderOwner";
import { isDesktopShell, isDiskMode } from "../storage/modeFlags";
import { readChangedFiles } from "../storage/diskChanges";
import { registrySetActive } from "../storage/registry";
import { followActive } from "./canvasChange";
import { PROJECT_TEXTS } from "./projectTexts";
import { readCanvasesOf } from "./projectStartup";
import {
  inTurn,
  markOnDisk,
  onDisk,
  pickUp,
  standBy,
  unread,
  waitingReloads,
  type OpsContext,
} from "./projectTrack";

export function openProject(ctx: OpsContext, id: string): void {
  const { get } = ctx;
  const chosen = get().projects.find((p) => p.id === id);
  // A project known only from the phone's cache has no files read yet: opened now it would
  // show empty canvases, and edits there would vanish when the list arrives.
  if (chosen && standBy.has(chosen)) {
    pickUp.openWhenLoaded = id;
    return;
  }
  pickUp.openWhenLoaded = null;
  if (isDesktopShell) registrySetActive(id);
  if (unread.has(id)) {
    // Shown once its canvases are in: an empty stand-in is never offered for editing.
    void readCanvasesOf(ctx, id).then(() => {
      if (unread.has(id) || !get().projects.some((p) => p.id === id)) return;
      ctx.activate(id);
      ctx.resume();
    });
    return;
  }
  ctx.activate(id);
  ctx.resume();
  void get().reloadFromDisk(id);
}

export function reloadFromDisk(ctx: OpsContext, projectId?: string | null): Promise<boolean> {
  const { set, get } = ctx;
  if (!isDiskMode() || !get().storageReady) return Promise.resolve(false);
  const id = projectId ?? get().activeProjectId;
  if (!id) return Promise.resolve(false);
  // A project still shown from its project file alone is read whole instead.
  if (unread.has(id)) return readCanvasesOf(ctx, id).then(() => !unread.has(id));
  const waiting = waitingReloads.get(id);
  if (waiting) return waiting;
  const reload = inTurn(id, async () => {
    waitingReloads.delete(id);
    const project = get().projects.find((p) => p.id === id);
    const dir = get().projectDirs[id];
    if (!project || !dir || standBy.has(project) || unread.has(project.id)) return false;
    let changes: Awaited<ReturnType<typeof readChangedFiles>>;
    try {
      changes = await readChangedFiles(project, dir);
    } catch (error) {
      console.warn(PROJECT_TEXTS.reloadFailed, dir, error);
      // The folder holds another project now: the user is told as a save would tell it.
      if (isNotOurFolder(error))
        get().setSaveInfo({ saveState: "error", saveError: error.message });
      return false;
    }
    let took = false;
    // The files' changes come from elsewhere: no step, and the history keeps its own.
    get().applyUnrecorded(() =>
      set((s) => {
        const current = s.projects.find((p) => p.id === id);
        if (!current || s.projectDirs[id] !== dir) return {};
        // What changed here meanwhile stays; only files still matching what was compared come in.
        const got = changes.applyTo(current);
        if (!got) return {};
        took = true;
        got.commit();
        if (onDisk.has(current)) markOnDisk(got.project);
        const projects = s.projects.map((p) => (p === current ? got.project : p));
        return followActive(s, { projects });
      }),
    );
    return took;
  });
  waitingReloads.set(id, reload);
  void reload.finally(() => {
    if (waitingReloads.get(id) === reload) waitingReloads.delete(id);
  });
  return reload;
}
