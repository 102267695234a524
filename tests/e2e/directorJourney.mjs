// What the director's real-program journeys share: a desktop with one project in the recent
// list, page helpers that wait for conditions, and the way into the desk over that project.
import { clickWhenThere, join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, writeProjectFolder } from "./projectFolder.mjs";

/**
 * One journey's program. `start` and `stop` belong in the suite's before and after; `session`
 * may be replaced (a restart) and the helpers follow it. `screen` ({ width, height }) sizes the
 * desktop.
 */
export function directorJourney({ project, canvas, name, screen }) {
  const j = { desktop: null, session: null, dir: null };
  j.inPage = (body, ...args) => j.session.run(body, ...args);
  j.until = (body, what, ...args) =>
    waitFor(() => j.inPage(body, ...args).catch(() => false), what, 120000);
  // Once it is there and enabled: by its text, or with `byLabel` also by its accessible name.
  const pick = (selector, text, byLabel) =>
    j.inPage(
      `const end = Date.now() + 60000;
       for (;;) {
         const el = [...document.querySelectorAll(args[0])].find(
           (e) => e.textContent.trim() === args[1] || (args[2] && e.getAttribute("aria-label") === args[1]));
         if (el && !el.disabled) { el.click(); return true; }
         if (Date.now() > end) throw new Error("nothing at " + args[0] + " " + args[1]);
         await new Promise((r) => setTimeout(r, 100));
       }`,
      selector,
      text,
      byLabel,
    );
  j.clickText = (selector, text) => pick(selector, text, false);
  j.click = (selector, text) => pick(selector, text, true);
  /** Opens the desk over the project; `loaded` also waits for the viewport's notice to go. */
  j.openDesk = async ({ stage = ".director-canvas canvas", loaded = true } = {}) => {
    await clickWhenThere(j.session, `.project-card[data-project-id="${project}"]`);
    await clickWhenThere(j.session, 'button[data-label="导演台"]');
    await j.until(`return !!document.querySelector(${JSON.stringify(stage)})`, "the stage's canvas");
    if (loaded) await j.until("return !document.querySelector('.director-viewport-notice')", "the viewport loaded");
  };
  j.start = async () => {
    j.desktop = await startDesktop(screen);
    j.session = await startSession(j.desktop);
    j.dir = join(j.desktop.home, "Kelbo", name);
    writeProjectFolder(j.dir, { projectId: project, name, canvasId: canvas });
    await j.inPage(RECENT_PROJECT_SCRIPT, project, name, j.dir, 2000);
    await j.session.reload();
  };
  j.stop = async () => {
    await j.session?.end();
    await j.desktop?.stop();
  };
  return j;
}
