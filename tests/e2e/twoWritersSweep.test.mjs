// The phone and the desktop saving one large "project.json" at overlapping moments in the real
// program: a phone page in Chromium, its relay path routed to the program's real data service,
// adds a shot to the studio and saves at once, at a moment that moves from 0 to 2.4 s after the
// desktop added a canvas from its top bar (which its autosave writes 1.5 s later, over a studio
// of some megabyte). Twenty-five rounds: every canvas and every shot ends in the files, with no
// side copy, since the two sides changed different parts of the file.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, pressElement, seededDesktop, stopDesktop, waitFor } from "./harness.mjs";
import { phoneSide } from "./phoneHarness.mjs";
import { seedProject } from "./projectFolder.mjs";

const PROJECT = "e2eSweepProject000001";
const CANVAS = "e2eSweepCanvas0000001";
const ROUNDS = 25;
const SWEEP_MS = 2400;
const SEED_SHOTS = 600;

const projectRecord = (dir) => {
  try {
    return JSON.parse(readFileSync(join(dir, "project.json"), "utf8"));
  } catch {
    return null;
  }
};

/** A studio of some megabyte: one episode and its shots, each with a long description. */
function bigStudio() {
  const line = "远景，雨夜的街口，霓虹在积水里碎成一片，主角撑伞穿过人群，镜头缓缓推近。";
  return {
    episodes: [{ id: "e2eSweepEpisode000001", index: 1, title: "第一集", synopsis: "", script: "", status: "draft" }],
    shots: Array.from({ length: SEED_SHOTS }, (_, i) => ({
      id: `e2eSweepSeedShot${String(i).padStart(5, "0")}`,
      episodeId: "e2eSweepEpisode000001",
      index: i + 1,
      description: `${i + 1}：${line.repeat(12)}`,
    })),
  };
}

const phoneShotId = (r) => `e2eSweepPhoneShot${String(r).padStart(4, "0")}`;

describe("overlapping saves of one large project file from the phone and the desktop", () => {
  const phoneEnd = phoneSide();
  let desktop;
  let session;
  let dir;

  before(async () => {
    await phoneEnd.serve();
    ({ desktop, session, seeded: dir } = await seededDesktop(async (first, { home }) => {
      const folder = join(home, "Kelbo", "大项目");
      await seedProject(first, folder, { projectId: PROJECT, name: "大项目", canvasId: CANVAS, assetFolders: true });
      const record = JSON.parse(readFileSync(join(folder, "project.json"), "utf8"));
      writeFileSync(join(folder, "project.json"), JSON.stringify({ ...record, studio: bigStudio() }, null, 2));
      return folder;
    }));
  });
  after(async () => {
    await phoneEnd.close();
    await stopDesktop({ desktop, session });
  });

  it("twenty-five rounds over a 0-2.4 s sweep lose nothing and need no side copy", async () => {
    await pressElement(session, `.project-card[data-project-id="${PROJECT}"]`);
    await waitFor(
      async () => (await session.run("return !!document.querySelector('.tb-new-canvas')").catch(() => false)) === true,
      "the project open on the desktop",
    );
    const phone = await phoneEnd.open(session, [{ id: PROJECT, name: "大项目", dir, updatedAt: 2000 }]);
    // The phone's writes the data service refused as changed since it read them: the rounds
    // whose saves met.
    let refused = 0;
    phone.on("response", (res) => {
      if (res.status() === 412) refused++;
    });
    await phone.evaluate((id) => window.__lifecycle.store.getState().openProject(id), PROJECT);
    await waitFor(
      () => phone.evaluate(() => (window.__lifecycle.store.getState().getActiveProject()?.studio.shots.length ?? 0) > 0),
      "the large studio on the phone",
    );

    for (let round = 1; round <= ROUNDS; round++) {
      const offset = Math.round(((round - 1) * SWEEP_MS) / (ROUNDS - 1));
      // The desktop adds a canvas; its autosave writes the project file 1.5 s later.
      await pressElement(session, ".tb-new-canvas");
      await new Promise((ok) => setTimeout(ok, offset));
      // The phone adds a shot and saves at once.
      await phone.evaluate(
        async ({ id, episode }) => {
          const h = window.__lifecycle;
          h.store.getState().updateStudio((s) => ({
            shots: [...s.shots, { id, episodeId: episode, index: s.shots.length + 1, description: id }],
          }));
          await h.autosave.flushAutosave();
        },
        { id: phoneShotId(round), episode: "e2eSweepEpisode000001" },
      );
      await waitFor(() => {
        const p = projectRecord(dir);
        return (
          !!p &&
          p.canvases.length === 1 + round &&
          p.studio.shots.filter((s) => s.id.startsWith("e2eSweepPhoneShot")).length === round
        );
      }, `round ${round} (${offset} ms): the desktop's canvas and the phone's shot in project.json`);
    }

    const p = projectRecord(dir);
    assert.ok(statSync(join(dir, "project.json")).size > 1_000_000, "a project file of over 1 MB");
    assert.equal(p.canvases.length, 1 + ROUNDS);
    for (const c of p.canvases) assert.ok(statSync(join(dir, c.file)).isFile(), c.file);
    const ids = new Set(p.studio.shots.map((s) => s.id));
    for (let round = 1; round <= ROUNDS; round++) assert.ok(ids.has(phoneShotId(round)), phoneShotId(round));
    assert.equal(ids.size, SEED_SHOTS + ROUNDS);
    const copies = [...readdirSync(dir), ...readdirSync(join(dir, "canvases"))].filter((f) => f.includes(".conflict-"));
    assert.deepEqual(copies, [], "no side copy was needed");
    console.log(`# the phone's writes refused as changed and merged again: ${refused}`);
    await session.invoke("data_service_stop");
  });
});
