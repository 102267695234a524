// The page's side of the local data service and the relay tunnel: they log their own failures
// and never fail outward.
import { invoke } from "../../bridge/ipc";
import { useAppStore } from "../../canvas/model/appStore";
import { isDesktopMode } from "../runMode";
import { readText } from "../storage";
import { PHONE_TEXTS } from "./texts";

export const REMOTE_PROJECT_DIR_KEY = "kelbo:remoteProjectDir";

interface ProjectInput {
  id: string;
  name: string;
  dir: string;
  updatedAt: number;
}

let started: string | null = null;

function projectInputs(): ProjectInput[] {
  const { projects, projectDirs } = useAppStore.getState();
  return projects
    .map((p) => ({
      id: p.id,
      name: p.name,
      dir: projectDirs[p.id] ?? "",
      updatedAt: typeof p.updatedAt === "number" ? p.updatedAt : 0,
    }))
    .filter((p) => p.dir);
}

export async function startDataService(): Promise<number | null> {
  if (!isDesktopMode) return null;
  const projects = projectInputs();
  const defaultDir = readText(REMOTE_PROJECT_DIR_KEY) || null;
  const key = JSON.stringify([projects, defaultDir]);
  if (started === key) return null;
  try {
    const port = await invoke<number>("data_service_start", { projects, defaultDir });
    started = key;
    console.info(PHONE_TEXTS.dataServiceStarted, port);
    return port;
  } catch (error) {
    console.warn(PHONE_TEXTS.dataServiceFailed, error);
    return null;
  }
}

export async function stopDataService(): Promise<void> {
  if (!isDesktopMode) return;
  started = null;
  await invoke("data_service_stop").catch(() => {});
}

export async function startDataTunnel(ticket: string): Promise<void> {
  if (!isDesktopMode) return;
  const t = String(ticket ?? "").trim();
  if (!t) return;
  try {
    await invoke("data_tunnel_start", { ticket: t });
  } catch (error) {
    console.warn(PHONE_TEXTS.tunnelFailed, error);
  }
}

export async function stopDataTunnel(): Promise<void> {
  if (!isDesktopMode) return;
  await invoke("data_tunnel_stop").catch(() => {});
}

export function resetDataServicesForTests(): void {
  started = null;
}
