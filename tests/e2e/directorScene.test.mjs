// The director's scene in the real program: an edit made through the director's store lands in
// "director/scene.json" in the project folder, and after the program restarts (its local cache
// of the scene cleared) the scene is read back from that file. The file names the selection as
// its list and, for older readers, the primary object's single id; a file an older writer left
// with only that id opens with its object selected.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession } from "./harness.mjs";
import { pageBundle, web } from "./pageBundle.mjs";

const directorBundle = () =>
  pageBundle(
    `export { useDirectorStore } from "${web("director/store")}";
     export { installScenePersistence, flushScene } from "${web("director/scenePersistence")}";
     export { createProjectAt } from "${web("canvas/storage/projectStore")}";`,
    "KelboDirector",
  );

describe("the director's scene saved with its project in the real program", () => {
  let bundle;
  let desktop;
  let session;

  before(async () => {
    bundle = await directorBundle();
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("writes director/scene.json into the project folder and reads it back after a restart", async () => {
    const parent = join(desktop.home, "作品");
    mkdirSync(parent, { recursive: true });
    const made = await session.run(
      `const K = new Function(args[0] + "; return KelboDirector;")();
       const { project, dir } = await K.createProjectAt(args[1], "片场");
       K.installScenePersistence();
       const st = () => K.useDirectorStore.getState();
       await st().openScopedScene(null, { id: project.id, dir });
       const id = st().addPresetCharacter("child");
       st().updateObjectTransform(id, { position: [2.5, 0, -1] });
       await K.flushScene();
       return { id, dir, projectId: project.id, error: st().persistenceError };`,
      bundle,
      parent,
    );
    assert.equal(made.error, null);
    const file = join(made.dir, "director", "scene.json");
    assert.ok(
      existsSync(file),
      "the scene file was written in the project folder",
    );
    const stored = JSON.parse(readFileSync(file, "utf8"));
    assert.equal(typeof stored.savedAt, "number");
    const character = stored.project.objects.find((o) => o.id === made.id);
    assert.deepEqual(character.transform.position, [2.5, 0, -1]);
    assert.deepEqual(stored.selectedObjectIds, [made.id]);
    assert.equal(stored.selectedObjectId, made.id);
    // as an older writer would have left it: the single id alone
    delete stored.selectedObjectIds;
    writeFileSync(file, JSON.stringify(stored));

    await session.end();
    session = await startSession(desktop);
    const back = await session.run(
      `const K = new Function(args[0] + "; return KelboDirector;")();
       const [dir, projectId, id] = args.slice(1);
       // Only the file can bring the scene back: its cache in local storage is gone.
       localStorage.removeItem("corvane-3d-director-desk-demo:" + projectId);
       K.installScenePersistence();
       const st = () => K.useDirectorStore.getState();
       await st().openScopedScene(null, { id: projectId, dir });
       const o = st().project.objects.find((x) => x.id === id);
       return o
         ? { bodyType: o.bodyType, position: o.transform.position, selected: st().selectedObjectIds }
         : null;`,
      bundle,
      made.dir,
      made.projectId,
      made.id,
    );
    assert.deepEqual(back, {
      bodyType: "child",
      position: [2.5, 0, -1],
      selected: [made.id],
    });
  });
});
