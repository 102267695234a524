/**
 * The program's own native commands that the page frame calls (no "plugin:" prefix):
 *   resources_boot_ok      {}               -> null
 *   get_device_fingerprint {}               -> string ("bios:<uuid>" | "mg:<guid>")
 *   open_url               {url}            -> null
 *   set_tray_enabled       {enabled: bool}  -> null
 */
import { invoke } from "./ipc";

export const resourcesBootOk = () => invoke<null>("resources_boot_ok");
export const getDeviceFingerprint = () => invoke<unknown>("get_device_fingerprint");
export const openUrl = (url: string) => invoke<null>("open_url", { url });
export const setTrayEnabled = (enabled: boolean) => invoke<null>("set_tray_enabled", { enabled });
