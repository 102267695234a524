import { openUrl } from "../../bridge/commands";
import { isDesktopMode } from "../runMode";

/** Opens an outside address: the system browser in the desktop, a new tab elsewhere. Never fails. */
export async function openExternal(url: string): Promise<void> {
  if (!url) return;
  if (isDesktopMode) {
    try {
      await openUrl(url);
    } catch (error) {
      console.warn("[openExternal] 打开失败：", url, error);
    }
    return;
  }
  try {
    window.open(url, "_blank", "noopener,noreferrer");
  } catch (error) {
    console.warn("[openExternal] 打开失败：", url, error);
  }
}
