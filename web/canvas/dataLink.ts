// The desktop's side of the data service that serves its project folders to a paired phone, and
// of the relay tunnel that carries it. Failures are logged and answered with null or nothing;
// the automatic reconnect of the frame retries.
import { invoke } from "../bridge/ipc";
import {
  getRemoteProjectDir,
  REMOTE_PROJECT_DIR_KEY,
  setRemoteProjectDir,
  type DataServices,
} from "../frame/phone/dataServices";
import { useAppStore } from "./model/appStore";
import { markOnDisk } from "./model/projectOps";
import { fsExists, fsListDir } from "./storage/fileAccess";
import { isDesktopShell } from "./storage/modeFlags";
import { joinPath, normPath } from "./storage/paths";
import { PROJECT_FILE } from "./storage/projectFormat";
import { loadProjectFromDir } from "./storage/projectStore";
import { loadRegistry, registryRefresh } from "./storage/registry";

export { getRemoteProjectDir, REMOTE_PROJECT_DIR_KEY, setRemoteProjectDir };
export const DATA_SERVICE_SYNC_MS = 1000;

export const LINK_TEXTS = {
  started: "[remote] 数据服务已启动，端口",
  startFailed: "[remote] 数据服务启动失败",
  tunnelFailed: "[remote] 数据通道启动失败",
  adoptFailed: "[remote] 默认位置的项目读取失败",
};

let started = false;
let lastSent: string | null = null;
let syncTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * Projects the phone made live in the service's default folder, which the desktop's registry
 * does not know: they are opened into the store and the registry, so that the list sent next
 * still holds them and the desktop saves and shows them like its own.
 */
export async function adoptDefaultFolderProjects(): Promise<string[]> {
  const root = normPath(getRemoteProjectDir());
  if (!isDesktopShell || !root) return [];
  let entries;
  try {
    entries = await fsListDir(root);
  } catch {
    return [];
  }
  const adopted: string[] = [];
  for (const e of entries) {
    if (!e.isDirectory) continue;
    const dir = joinPath(root, e.name);
    const s = useAppStore.getState();
    if (Object.values(s.projectDirs).some((d) => normPath(d) === dir)) continue;
    try {
      if (!(await fsExists(joinPath(dir, PROJECT_FILE)))) continue;
      const project = await loadProjectFromDir(dir);
      // A copy of a loaded project is not the phone's: the user opens it on purpose.
      if (useAppStore.getState().projects.some((p) => p.id === project.id)) continue;
      markOnDisk(project);
      useAppStore.setState((st) => ({
        projects: [...st.projects, project],
        projectDirs: { ...st.projectDirs, [project.id]: dir },
      }));
      const loaded = useAppStore.getState().projects.map((p) => p.id);
      registryRefresh(
        { id: project.id, name: project.name, dir, updatedAt: project.updatedAt },
        loaded,
      );
      adopted.push(project.id);
    } catch (error) {
      console.warn(LINK_TEXTS.adoptFailed, dir, error);
    }
  }
  return adopted;
}

export async function startDataService(): Promise<number | null> {
  if (!isDesktopShell) return null;
  await adoptDefaultFolderProjects();
  const projects = loadRegistry().items.map((i) => ({
    id: i.id,
    name: i.name,
    dir: i.dir,
    updatedAt: typeof i.updatedAt === "number" ? i.updatedAt : 0,
  }));
  const defaultDir = getRemoteProjectDir() || null;
  const text = JSON.stringify({ projects, defaultDir });
  if (started && text === lastSent) return null;
  try {
    const port = await invoke<number>("data_service_start", { projects, defaultDir });
    started = true;
    lastSent = text;
    console.info(LINK_TEXTS.started, port);
    return port;
  } catch (error) {
    console.warn(LINK_TEXTS.startFailed, error);
    return null;
  }
}

export function scheduleDataServiceSync(): void {
  if (!isDesktopShell || !started) return;
  if (syncTimer) clearTimeout(syncTimer);
  syncTimer = setTimeout(() => {
    syncTimer = null;
    void startDataService();
  }, DATA_SERVICE_SYNC_MS);
}

export async function stopDataService(): Promise<void> {
  if (!isDesktopShell) return;
  started = false;
  lastSent = null;
  if (syncTimer) clearTimeout(syncTimer);
  syncTimer = null;
  await invoke("data_service_stop").catch(() => {});
}

export async function startDataTunnel(ticket: string): Promise<void> {
  if (!isDesktopShell) return;
  const t = String(ticket ?? "").trim();
  if (!t) return;
  try {
    await invoke("data_tunnel_start", { ticket: t });
  } catch (error) {
    console.warn(LINK_TEXTS.tunnelFailed, error);
  }
}

export async function stopDataTunnel(): Promise<void> {
  if (!isDesktopShell) return;
  await invoke("data_tunnel_stop").catch(() => {});
}

/** What the frame's phone settings and reconnect start and stop the service through. */
export const DATA_SERVICES: DataServices = {
  startDataService,
  stopDataService,
  startDataTunnel,
  stopDataTunnel,
};

export function resetDataServicesForTests(): void {
  started = false;
  lastSent = null;
  if (syncTimer) clearTimeout(syncTimer);
  syncTimer = null;
}
