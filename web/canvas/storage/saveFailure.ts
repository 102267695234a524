// Why a save failed, in the user's words: the file system's and the network's own texts
// ("No space left on device (os error 28)", "Failed to fetch") are English and say little; the
// cause is named in Chinese, with the system's text after it for whoever needs it.
import { SAVE_FAILURE_TEXTS as T } from "./storageTexts";

const CAUSES: [RegExp, string][] = [
  [/项目文件夹不存在/, ""],
  [/No space left|ENOSPC|os error 28\b|disk full|QuotaExceeded|quota/i, T.diskFull],
  [/Read-only file system|EROFS|os error 30\b/i, T.readOnly],
  [/permission denied|access is denied|EACCES|EPERM|os error (1|13)\b/i, T.noPermission],
  [/No such file or directory|ENOENT|os error 2\b/i, T.folderGone],
  [
    /Failed to fetch|NetworkError|Load failed|network|远程数据通道未就绪|电脑未连接|ECONNREFUSED|timed? ?out/i,
    T.computerAway,
  ],
];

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
