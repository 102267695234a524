// Workflows the user imported; a model id "local:" + an entry's id names one.
import { readJSON, writeJSON } from "../../frame/storage";

export const LOCAL_WORKFLOWS_KEY = "varneLocalWorkflows";

export interface LocalWorkflow {
  id: string;
  name: string;
  api: Record<string, unknown>;
  group: string;
  createdAt: number;
}

const counts = (e: unknown): e is LocalWorkflow =>
  !!e &&
  typeof e === "object" &&
  !!(e as LocalWorkflow).id &&
  !!(e as LocalWorkflow).name &&
  !!(e as LocalWorkflow).api;

export function listLocalWorkflows(): LocalWorkflow[] {
  const stored = readJSON<unknown>(LOCAL_WORKFLOWS_KEY, []);
  return Array.isArray(stored) ? stored.filter(counts) : [];
}

export function getLocalWorkflow(id: string): LocalWorkflow | null {
  return listLocalWorkflows().find((w) => w.id === id) ?? null;
}

/** The name's leading word: letters and digits in segments joined by single "-" or "_". */
export function leadingWord(name: string): string {
  return /^[\p{L}\p{N}]+(?:[-_][\p{L}\p{N}]+)*/u.exec(String(name).trim())?.[0] ?? "";
}

function newWorkflowId(): string {
  let tail = "";
  for (let i = 0; i < 4; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return Date.now().toString(36) + tail;
}

export function addLocalWorkflow({
  name,
  api,
}: {
  name: string;
  api: Record<string, unknown>;
}): LocalWorkflow {
  const entry: LocalWorkflow = {
    id: newWorkflowId(),
    name,
    api,
    group: leadingWord(name),
    createdAt: Date.now(),
  };
  writeJSON(LOCAL_WORKFLOWS_KEY, [...listLocalWorkflows().filter((w) => w.name !== name), entry]);
  return entry;
}

export function removeLocalWorkflow(id: string): void {
  writeJSON(
    LOCAL_WORKFLOWS_KEY,
    listLocalWorkflows().filter((w) => w.id !== id),
  );
}
