// Long generation tasks accepted by a remote service, kept in the project folder so that a run
// cut off by closing the page can be followed to its end when the project is opened again.
import { fsExists, fsMkdir, readJSONSafe, writeJSONAtomic } from "./fileAccess";
import { isDiskMode } from "./modeFlags";
import { joinPath } from "./paths";

export interface PendingTask {
  projectId: string;
  canvasId: string;
  nodeId: string;
  promptId: string;
  baseUrl: string;
  name: string;
  provider?: string;
  wantText: boolean;
  model: string;
  startedAt: number;
}

export const PENDING_TASKS_FILE = "pending-tasks.json";

const fileOf = (dir: string) => joinPath(dir, PENDING_TASKS_FILE);

async function readList(dir: string): Promise<PendingTask[]> {
  const file = fileOf(dir);
  if (!(await fsExists(file))) return [];
  const { data } = await readJSONSafe<{ tasks?: unknown }>(file);
  return Array.isArray(data?.tasks) ? (data.tasks as PendingTask[]) : [];
}

// A list that cannot be read behaves as empty.
async function readListOrEmpty(dir: string): Promise<PendingTask[]> {
  try {
    return await readList(dir);
  } catch (error) {
    console.warn("[tasks] 读取待续任务失败：", error);
    return [];
  }
}

export async function readPendingTasks(dir: string): Promise<PendingTask[]> {
  if (!isDiskMode() || !dir) return [];
  return readListOrEmpty(dir);
}

/** Writes the list; false (logged) when it could not be written. */
async function writeList(dir: string, tasks: PendingTask[]): Promise<boolean> {
  try {
    await fsMkdir(dir);
    await writeJSONAtomic(fileOf(dir), { tasks });
    return true;
  } catch (error) {
    console.warn("[tasks] 写入待续任务失败：", error);
    return false;
  }
}

// Additions and removals are read-modify-write steps on one file, and the atomic write uses one
// ".tmp" per file: every change of every project waits for the one before it.
let chain: Promise<unknown> = Promise.resolve();
function enqueue<T>(step: () => Promise<T>): Promise<T> {
  const next = chain.then(step, step);
  chain = next.catch(() => {});
  return next;
}

/** Records the task; true once it is on disk (a close then no longer loses it). */
export function addPendingTask(dir: string, task: PendingTask): Promise<boolean> {
  if (!isDiskMode() || !dir || !task?.promptId) return Promise.resolve(false);
  return enqueue(async () => {
    const tasks = await readListOrEmpty(dir);
    return writeList(dir, [...tasks.filter((t) => t?.promptId !== task.promptId), task]);
  });
}

export function removePendingTask(dir: string, promptId: string): Promise<void> {
  if (!isDiskMode() || !dir || !promptId) return Promise.resolve();
  return enqueue(async () => {
    const tasks = await readListOrEmpty(dir);
    if (!tasks.some((t) => t?.promptId === promptId)) return;
    void (await writeList(
      dir,
      tasks.filter((t) => t?.promptId !== promptId),
    ));
  });
}
