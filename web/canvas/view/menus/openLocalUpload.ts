// The local upload chooser: a hidden multi-file input whose chosen files are imported at a
// canvas point.
import { useAppStore } from "../../model/appStore";
import { MENU_TEXTS, UPLOAD_ACCEPT } from "./menuTexts";

export function openLocalUpload(point: { x: number; y: number }, onOpened?: () => void): void {
  const input = document.createElement("input");
  input.type = "file";
  input.multiple = true;
  input.accept = UPLOAD_ACCEPT;
  input.style.display = "none";
  input.dataset.kelboUpload = "";
  const done = () => input.remove();
  input.addEventListener("change", () => {
    const files = input.files ? Array.from(input.files) : [];
    done();
    if (files.length === 0) return;
    useAppStore
      .getState()
      .importFilesTold(files, point)
      .catch((e: unknown) => console.warn(MENU_TEXTS.uploadLog, e));
  });
  // A dismissed chooser leaves no input behind.
  input.addEventListener("cancel", done);
  document.body.appendChild(input);
  input.click();
  onOpened?.();
}
