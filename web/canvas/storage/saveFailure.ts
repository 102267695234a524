// Why a save failed, in the user's words: the file system's and the network's own texts
// ("No space left on device (os error 28)", "Failed to fetch") are English and say little; the
// cause is named in Chinese, with the system's text after it for whoever needs it.
import { SAVE_FAILURE_TEXTS as T } from "./storageTexts";

export type SaveFailureCause =
  "folderGone" | "diskFull" | "readOnly" | "noPermission" | "computerAway";

const CAUSES: [RegExp, string, SaveFailureCause][] = [
  [/项目文件夹不存在/, "", "folderGone"],
  [
    /No space left|ENOSPC|os error 28\b|disk full|QuotaExceeded|quota|磁盘空间已满/i,
    T.diskFull,
    "diskFull",
  ],
  [/Read-only file system|EROFS|os error 30\b|磁盘是只读的/i, T.readOnly, "readOnly"],
  [
    /permission denied|access is denied|EACCES|EPERM|os error (1|13)\b|没有写入权限/i,
    T.noPermission,
    "noPermission",
  ],
  [/No such file or directory|ENOENT|os error 2\b/i, T.folderGone, "folderGone"],
  [
    /Failed to fetch|NetworkError|Load failed|network|远程数据通道未就绪|电脑未连接|ECONNREFUSED|timed? ?out|连不上电脑/i,
    T.computerAway,
    "computerAway",
  ],
];

/** Which of the known causes a failed write had, or null for another one. */
export function saveFailureCause(error: unknown): SaveFailureCause | null {
  const raw = textOf(error);
  return CAUSES.find(([test]) => test.test(raw))?.[2] ?? null;
}

const textOf = (error: unknown): string => {
  if (error instanceof Error) {
    const cause = error.cause !== undefined ? textOf(error.cause) : "";
    return cause && !error.message.includes(cause) ? `${error.message} ${cause}` : error.message;
  }
  return String(error);
};

/** The failure as the user is told of it: its cause in Chinese, with the system's text after. */
export function saveFailureText(error: unknown): string {
  const raw = textOf(error).trim();
  const message = error instanceof Error ? error.message : raw;
  for (const [test, cause] of CAUSES) {
    if (!test.test(raw)) continue;
    // Already told in the user's words (the folder's own text).
    if (!cause || message.includes(cause)) return message;
    return `${cause}（${raw}）`;
  }
  // A text of this program's own is Chinese already; a bare system text gets the word.
  return /[\u4e00-\u9fff]/.test(message) ? message : T.other(raw);
}

/** The waits before each new try of a failed save: a few seconds, growing, then every minute. */
const RETRY_WAITS_MS = [2000, 4000, 8000, 16000, 30000, 60000];
export const retryWait = (attempt: number) =>
  RETRY_WAITS_MS[Math.min(attempt, RETRY_WAITS_MS.length - 1)];
