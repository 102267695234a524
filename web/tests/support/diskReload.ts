// Tests only (the unit tests and a real-program test's page bundle): the files changed on disk
// read again and taken in at once, the two steps the page's reload keeps apart (it takes them
// in only when no edit came in between).
import type { readChangedFiles } from "../../canvas/storage/diskChanges";
import type { LoadedProject } from "../../canvas/storage/projectFormat";

export async function reloadChangedFiles(
  store: { readChangedFiles: typeof readChangedFiles },
  project: LoadedProject,
  dir: string,
): Promise<LoadedProject> {
  const got = (await store.readChangedFiles(project, dir)).applyTo(project);
  if (!got) return project;
  got.commit();
  return got.project;
}
