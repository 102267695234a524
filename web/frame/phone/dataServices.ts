// The phone link's way to the desktop's data service and relay tunnel. The service serves the
// project folders, which the canvas above the frame owns, so the canvas registers it here as
// its module loads; a page without it answers null or does nothing.
import { readText, removeKey, writeText } from "../storage";

export const REMOTE_PROJECT_DIR_KEY = "kelbo:remoteProjectDir";

export function getRemoteProjectDir(): string {
  return readText(REMOTE_PROJECT_DIR_KEY) ?? "";
}

export function setRemoteProjectDir(dir: string): void {
  const d = String(dir ?? "").trim();
  if (d) writeText(REMOTE_PROJECT_DIR_KEY, d);
  else removeKey(REMOTE_PROJECT_DIR_KEY);
}

export interface DataServices {
  startDataService(): Promise<number | null>;
  stopDataService(): Promise<void>;
  startDataTunnel(ticket: string): Promise<void>;
  stopDataTunnel(): Promise<void>;
}

let services: DataServices | null = null;

export function registerDataServices(implementation: DataServices): void {
  services = implementation;
}

export async function startDataService(): Promise<number | null> {
  return services ? services.startDataService() : null;
}

export async function stopDataService(): Promise<void> {
  await services?.stopDataService();
}

export async function startDataTunnel(ticket: string): Promise<void> {
  await services?.startDataTunnel(ticket);
}

export async function stopDataTunnel(): Promise<void> {
  await services?.stopDataTunnel();
}
