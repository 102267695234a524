// Another project's folder put at the open project's path in the real program: the user renames
// the open project's folder away and another project's folder to its name while the canvas is
// open, then adds a node. The other project's files stay as they were (its id, its name, its
// canvas), nothing of ours lands in its folder, our own folder is untouched, and the top bar says
// why the save stopped and offers 另存到….
import assert from "node:assert/strict";
import { readFileSync, readdirSync, renameSync, statSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, pressElement, seededDesktop, stopDesktop, waitFor } from "./harness.mjs";
import { cardRecord, seedProject, writeProjectFolder } from "./projectFolder.mjs";

const OURS = "e2eFolderSwapOurs0001";
const OUR_CANVAS = "e2eFolderSwapCanvas01";
const THEIRS = "e2eFolderSwapTheirs01";
const THEIR_CANVAS = "e2eFolderSwapTheirCv1";

/** Every file below a folder, relative path to its text. */
function tree(dir, prefix = "") {
  const out = {};
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) Object.assign(out, tree(path, `${prefix}${name}/`));
    else out[`${prefix}${name}`] = readFileSync(path, "utf8");
  }
  return out;
}

describe("another project's folder renamed to the open project's folder, in the real program", () => {
  let desktop;
  let session;
  let dirs;

  before(async () => {
    ({ desktop, session, seeded: dirs } = await seededDesktop(async (first, { home }) => {
      const ours = join(home, "Kelbo", "我们的项目");
      const theirs = join(home, "Kelbo", "别人的项目");
      await seedProject(first, ours, {
        projectId: OURS,
        name: "我们的项目",
        canvasId: OUR_CANVAS,
        assetFolders: true,
        canvas: { nodes: [cardRecord("e2eFolderSwapCard0001", "text", { x: 40, y: 40 }, { title: "我们的卡片" })] },
      });
      writeProjectFolder(theirs, {
        projectId: THEIRS,
        name: "别人的项目",
        canvasId: THEIR_CANVAS,
        assetFolders: true,
        canvas: { nodes: [cardRecord("e2eFolderSwapTheirCd1", "text", { x: 40, y: 40 }, { title: "别人的卡片" })] },
      });
      return { ours, theirs };
    }));
  });
  after(() => stopDesktop({ desktop, session }));

  it("a node added after the swap writes nothing there, leaves ours where it is, and the top bar tells why", async () => {
    await pressElement(session, `.project-card[data-project-id="${OURS}"]`);
    await waitFor(
      () => session.run("return document.querySelectorAll('.canvas-zone .react-flow__node').length === 1"),
      "our canvas on screen",
    );
    // Tidying the projects folder while the program runs.
    const away = `${dirs.ours}-旧`;
    renameSync(dirs.ours, away);
    renameSync(dirs.theirs, dirs.ours);
    const theirsBefore = tree(dirs.ours);
    const oursBefore = tree(away);

    await clickWhenThere(session, '.side-nav [data-label="新建节点"]');
    await clickWhenThere(session, '.nav-pop .nav-pop-item[data-type="text"]');
    await waitFor(
      () => session.run("return document.querySelectorAll('.canvas-zone .react-flow__node').length === 2"),
      "the new node on screen",
    );

    const said = await waitFor(
      () =>
        session.run(
          `const hint = document.querySelector('.save-hint.error');
           return hint && document.querySelector('.save-elsewhere') ? hint.title : null;`,
        ),
      "the failed save in the top bar",
    );
    assert.match(said, /另一个项目/);
    assert.match(said, /另存到/);
    const project = JSON.parse(readFileSync(join(dirs.ours, "project.json"), "utf8"));
    assert.equal(project.id, THEIRS);
    assert.equal(project.name, "别人的项目");
    assert.deepEqual(tree(dirs.ours), theirsBefore);
    assert.deepEqual(tree(away), oursBefore);
    // The editor still shows our project.
    const shown = await session.run("return document.querySelector('.editor-topbar .project-title')?.value ?? document.querySelector('.editor-topbar .project-title')?.textContent");
    assert.equal(shown, "我们的项目");
  });
});
