// A desktop that starts on one project folder, as a user finds a project made elsewhere: the
// folder is written under ~/Kelbo/<the project's name> and named in the recent-projects list
// through the page's own storage, and the program is started again so that it reads the list.
import { join, seededDesktop } from "./harness.mjs";
import { seedProject } from "./projectFolder.mjs";

/**
 * Starts a desktop whose recent projects hold the project `folder` describes (the fields
 * `writeProjectFolder` takes). Resolves to what `seededDesktop` does: `seeded` is the folder's path.
 */
export const projectDesktop = (folder, options) =>
  seededDesktop(async (first, { home }) => {
    const dir = join(home, "Kelbo", folder.name);
    await seedProject(first, dir, folder);
    return dir;
  }, options);
