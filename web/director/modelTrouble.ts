// The stored model files of the scene on the stage that could not be drawn: gone from the
// project's folder, or there but unreadable. The stage reports what its loads found; the scene's
// list says it on the object's row, with what to do, instead of listing an object that draws
// nothing. A load that works again takes the word back.
import { create } from "zustand";
import { MODEL_READ_TEXTS } from "./modelFiles";

const TROUBLE_TEXTS = {
  missing: (file: string) =>
    `模型文件 ${file} 已丢失，台上画不出它：请把文件放回项目文件夹的 director/files，或用“导入本地模型”重新导入后删掉这一项`,
  unreadable: (file: string, reason: string) =>
    `模型文件 ${file} 读不出来，台上画不出它（${reason}）：请重新导出后用“导入本地模型”导入，再删掉这一项`,
} as const;

/** What a load found wrong with a file: gone, or unreadable for a reason. */
type Trouble = { missing: true } | { missing: false; reason: string };

const useModelTroubles = create<{ byFile: Readonly<Record<string, Trouble>> }>()(() => ({
  byFile: {},
}));

const troubleKey = (scene: string, storageKey: string) => `${scene}::${storageKey}`;

/** What a load of the scene's stored file found: null when it drew, else its failure. */
export function reportModelLoad(scene: string, storageKey: string, failure: unknown): void {
  const key = troubleKey(scene, storageKey);
  const message = failure instanceof Error ? failure.message : failure ? String(failure) : "";
  const trouble: Trouble | null =
    failure === null
      ? null
      : message === MODEL_READ_TEXTS.missing || !message
        ? { missing: true }
        : { missing: false, reason: message };
  const now = useModelTroubles.getState().byFile;
  if (JSON.stringify(now[key] ?? null) === JSON.stringify(trouble)) return;
  const next = { ...now };
  if (trouble) next[key] = trouble;
  else delete next[key];
  useModelTroubles.setState({ byFile: next });
}

/** Every file that does not draw (a hook: the list follows them). */
export const useModelTroubleMap = () => useModelTroubles((s) => s.byFile);

/** The list's word for a stored file of that scene, or null when it draws. */
export function troubleLine(
  troubles: Readonly<Record<string, Trouble>>,
  scene: string,
  file: { storageKey?: string | null; fileName?: string } | null | undefined,
): string | null {
  const trouble = file?.storageKey ? troubles[troubleKey(scene, file.storageKey)] : undefined;
  if (!trouble) return null;
  const name = file?.fileName || file?.storageKey || "";
  return trouble.missing
    ? TROUBLE_TEXTS.missing(name)
    : TROUBLE_TEXTS.unreadable(name, trouble.reason);
}
