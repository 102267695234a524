// The phone and the desktop editing one project in rounds, each page with its own real store,
// autosave and project store over one disk, in three timings: each side's save taken by the
// other before it edits, no look at the other's save before editing, and both saves started at
// the same moment. Every edit ends in the files, merged with the other side's, or in a side copy
// that a notice tells of and that opens; edits of different parts of the studio both land.
import { describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { addTitled, twoSides, type Rig, type Side } from "../tests/support/twoSides";
import { defaultStudio, newCharacter, newEpisode } from "../studio/model/studioMakers";
import { newShot } from "../studio/model/shotRepair";
import type { Studio } from "../studio/model/studioTypes";

freshStorageEachTest();

const ROUNDS = 20;

type Timing = "pick-up between" | "without a pick-up" | "saves at the same moment";
const TIMINGS: Timing[] = ["pick-up between", "without a pick-up", "saves at the same moment"];
type Who = "desktop" | "phone";

function seedStudio(): Studio {
  const s = defaultStudio();
  return {
    ...s,
    episodes: [
      { ...newEpisode(1, "第一集"), id: "ep1", script: "第一行\n第二行" },
      { ...newEpisode(2, "第二集"), id: "ep2", script: "第一行\n第二行" },
    ],
    assets: {
      ...s.assets,
      characters: [
        { ...newCharacter("林夏"), id: "c1" },
        { ...newCharacter("周屿"), id: "c2" },
      ],
    },
    shots: [{ ...newShot({ episodeId: "ep1", index: 1, description: "开场" }), id: "s0" }],
  };
}

/** The project file's record, or a project as a store holds it: the same keys. */
type ProjectLike = { name?: unknown; studio?: Studio };

const renameCharacter = (s: Side, id: string, name: string) =>
  s.store.getState().updateStudio((st) => ({
    assets: {
      ...st.assets,
      characters: st.assets.characters.map((c) => (c.id === id ? { ...c, name } : c)),
    },
  }));
const editLine = (s: Side, id: string, line: string) =>
  s.store.getState().updateStudio((st) => ({
    episodes: st.episodes.map((e) =>
      e.id === id ? { ...e, script: `${e.script.split("\n")[0]}\n${line}` } : e,
    ),
  }));
const addShot = (s: Side, id: string) =>
  s.store.getState().updateStudio((st) => ({
    shots: [...st.shots, { ...newShot({ episodeId: "ep1", index: st.shots.length + 1 }), id }],
  }));
const renameProject = (s: Side, name: string) =>
  s.store.getState().renameProject(s.store.getState().activeProjectId!, name);

interface Pair {
  label: string;
  edit: (s: Side, who: Who, r: number) => void;
  /** Whether the project (file record or store's) holds this side's edit of the round. */
  holds: (p: ProjectLike, who: Who, r: number) => boolean;
  /** Both sides edit one part: one edit may end in a side copy. */
  onePart?: boolean;
}

const characterOf = (p: ProjectLike, id: string) =>
  p.studio?.assets.characters.find((c) => c.id === id);
const scriptOf = (p: ProjectLike, id: string) =>
  p.studio?.episodes.find((e) => e.id === id)?.script ?? "";
const tag = (who: Who) => (who === "desktop" ? "电脑" : "手机");

const PAIRS: Pair[] = [
  {
    label: "a character renamed on each side",
    edit: (s, who, r) => renameCharacter(s, who === "desktop" ? "c1" : "c2", `${tag(who)}改名${r}`),
    holds: (p, who, r) =>
      characterOf(p, who === "desktop" ? "c1" : "c2")?.name === `${tag(who)}改名${r}`,
  },
  {
    label: "a script line edited on each side",
    edit: (s, who, r) => editLine(s, who === "desktop" ? "ep1" : "ep2", `${tag(who)}第${r}行`),
    holds: (p, who, r) =>
      scriptOf(p, who === "desktop" ? "ep1" : "ep2").endsWith(`${tag(who)}第${r}行`),
  },
  {
    label: "a shot added on each side",
    edit: (s, who, r) => addShot(s, `${who}Shot${r}`),
    holds: (p, who, r) => !!p.studio?.shots.some((x) => x.id === `${who}Shot${r}`),
  },
  {
    label: "the project renamed on each side",
    edit: (s, who, r) => renameProject(s, `${tag(who)}项目名${r}`),
    holds: (p, who, r) => p.name === `${tag(who)}项目名${r}`,
    onePart: true,
  },
  {
    label: "a character renamed here, a script line edited there",
    edit: (s, who, r) =>
      who === "desktop"
        ? renameCharacter(s, "c1", `电脑改名${r}`)
        : editLine(s, "ep2", `手机第${r}行`),
    holds: (p, who, r) =>
      who === "desktop"
        ? characterOf(p, "c1")?.name === `电脑改名${r}`
        : scriptOf(p, "ep2").endsWith(`手机第${r}行`),
  },
];

const yields = async (n: number) => {
  for (let i = 0; i < n; i++) await Promise.resolve();
};

/** One round in the timing: the desktop edits first, the phone second. */
async function round(t: Rig, timing: Timing, r: number, edit: (s: Side, who: Who) => void) {
  const d = t.desktop;
  const p = t.phone;
  if (timing === "pick-up between") {
    edit(d, "desktop");
    await d.autosave.flushAutosave();
    await p.store.getState().reloadFromDisk();
    edit(p, "phone");
    await p.autosave.flushAutosave();
  } else if (timing === "without a pick-up") {
    edit(d, "desktop");
    await d.autosave.flushAutosave();
    edit(p, "phone");
    await p.autosave.flushAutosave();
  } else {
    edit(d, "desktop");
    edit(p, "phone");
    // Started together, the phone's a few steps later or sooner from round to round.
    const lag = r % 4;
    await Promise.all([
      d.autosave.flushAutosave(),
      yields(lag).then(() => p.autosave.flushAutosave()),
    ]);
  }
  // Each side takes what the other wrote before the next round.
  await d.store.getState().reloadFromDisk();
  await p.store.getState().reloadFromDisk();
}

const activeProject = (s: Side) => s.store.getState().getActiveProject() as unknown as ProjectLike;

describe.each(TIMINGS)("two sides editing the studio in rounds, %s", (timing) => {
  it.each(PAIRS)(
    "$label: every edit is in the project file or in a side copy told and opened",
    async (pair) => {
      const t = await twoSides({ studio: seedStudio });
      let kept = 0;
      for (let r = 1; r <= ROUNDS; r++) {
        let seenFirst = true;
        await round(t, timing, r, (s, who) => {
          // With a pick-up between, the phone edits what it was shown: the desktop's edit.
          if (who === "phone" && timing === "pick-up between")
            seenFirst = pair.holds(activeProject(s), "desktop", r);
          pair.edit(s, who, r);
        });
        const file = t.readProject();
        const copies = t.projectCopies();
        for (const who of ["desktop", "phone"] as Who[]) {
          const inFile = pair.holds(file, who, r);
          if (inFile) continue;
          expect(pair.onePart, `round ${r}: the ${who}'s edit of another part is in the file`).toBe(
            true,
          );
          // Replaced by the phone's later edit of what it had been shown, or kept beside.
          if (timing === "pick-up between" && who === "desktop" && seenFirst) continue;
          const copy = copies.find((c) => pair.holds(c.record, who, r));
          expect(copy, `round ${r}: the ${who}'s edit in a side copy`).toBeDefined();
          expect(copy!.told, `round ${r}: its side copy is told`).toBe(true);
          kept++;
        }
        // Both sides show the same project once each took the other's save.
        for (const who of ["desktop", "phone"] as Who[])
          expect(pair.holds(activeProject(t.desktop), who, r)).toBe(pair.holds(file, who, r));
      }
      expect(t.projectCopies().filter((c) => !c.told)).toEqual([]);
      if (!pair.onePart || timing === "pick-up between") {
        expect(kept).toBe(0);
        expect(t.sideCopies()).toEqual([]);
        return;
      }
      // A kept version opens beside the project, to look at, and is never written.
      expect(kept).toBeGreaterThan(0);
      // The side that kept it names the part; the side whose version it holds is told too.
      const side = [t.desktop, t.phone].find((s) =>
        s.store.getState().conflictCopies.some((n) => n.parts),
      )!;
      const notice = side.store
        .getState()
        .conflictCopies.filter((n) => n.parts)
        .at(-1)!;
      expect(notice.canvasId).toBeNull();
      expect(notice.text).toContain("项目名称");
      const other = side === t.desktop ? t.phone : t.desktop;
      await other.store.getState().reloadFromDisk();
      expect(other.store.getState().conflictCopies.map((n) => n.file)).toContain(notice.file);
      const before = t.disk.tree(t.dir);
      await side.store.getState().openConflictCopy(notice.id);
      const shown = side.store.getState().getActiveProject()!;
      const record = t.projectCopies().find((c) => c.file === notice.file)!.record;
      expect(shown.name).toBe(`${record.name}（另一端的版本）`);
      expect(side.store.getState().viewOnlyProjects[shown.id]).toBe(t.projectId);
      await side.autosave.flushAutosave();
      expect(t.disk.tree(t.dir)).toEqual(before);
      // Restored in its place: the project takes the kept version's name, and saves it.
      await side.store.getState().restoreConflictCopy(notice.id);
      expect(side.store.getState().getActiveProject()!.id).toBe(t.projectId);
      expect(side.store.getState().viewOnlyProjects).toEqual({});
      await side.autosave.flushAutosave();
      expect(t.readProject().name).toBe(record.name);
    },
    60_000,
  );
});

describe.each(TIMINGS)("two sides adding canvas nodes in rounds, %s", (timing) => {
  it("every node ends in the canvas file, merged, and no side copy is needed", async () => {
    const t = await twoSides();
    for (let r = 1; r <= ROUNDS; r++) {
      await round(
        t,
        timing,
        r,
        (s, who) => void addTitled(s, `${tag(who)}节点${r}`, { x: r, y: 0 }),
      );
      const { titles, untold } = t.everything();
      for (const who of ["desktop", "phone"] as Who[])
        expect(titles, `round ${r}`).toContain(`${tag(who)}节点${r}`);
      expect(untold).toEqual([]);
    }
    const stored = t.readCanvas().nodes.map((n: { title: string }) => n.title);
    expect(stored).toHaveLength(2 * ROUNDS);
    expect(t.sideCopies()).toEqual([]);
    const shown = (s: Side) =>
      s.store
        .getState()
        .getActiveCanvas()!
        .nodes.map((n) => n.title);
    expect(shown(t.desktop)).toEqual(stored);
    expect(shown(t.phone)).toEqual(stored);
  }, 60_000);
});

describe("a phone whose desktop sends no version tags", () => {
  // The desktop hears no condition: only the phone's own look keeps the desktop's edits.
  it("looks at the file before it writes, as before: edits made without a pick-up still both land", async () => {
    const t = await twoSides({ studio: seedStudio, olderDesktop: true });
    for (let r = 1; r <= 5; r++) {
      await round(t, "without a pick-up", r, (s, who) => {
        void addTitled(s, `${tag(who)}节点${r}`);
        PAIRS[0].edit(s, who, r);
      });
      const { titles, untold } = t.everything();
      for (const who of ["desktop", "phone"] as Who[]) {
        expect(titles).toContain(`${tag(who)}节点${r}`);
        expect(PAIRS[0].holds(t.readProject(), who, r)).toBe(true);
      }
      expect(untold).toEqual([]);
    }
    expect(t.sideCopies()).toEqual([]);
  });
});

describe("side copies the other side kept", () => {
  it("are told here at the next look, once each; copies older than the project's opening are not", async () => {
    const t = await twoSides();
    const record = t.disk.text(`${t.dir}/project.json`)!;
    const now = t.desktop.ps.conflictStamp();
    t.disk.put(`${t.dir}/project.conflict-20000101-000000.json`, record);
    t.disk.put(`${t.dir}/project.conflict-${now}-7.json`, record);
    t.disk.put(
      `${t.dir}/canvases/${t.canvasId}.conflict-${now}-7.json`,
      t.disk.text(t.canvasPath)!,
    );
    for (const s of [t.desktop, t.phone]) {
      await s.store.getState().reloadFromDisk();
      await s.store.getState().reloadFromDisk();
      const told = s.store.getState().conflictCopies;
      expect(told.map((n) => n.file).sort()).toEqual([
        `canvases/${t.canvasId}.conflict-${now}-7.json`,
        `project.conflict-${now}-7.json`,
      ]);
      expect(told.find((n) => n.canvasId)?.text).toContain("这边的一版");
    }
  });
});

describe("an edit made while a save merges the other side's changes", () => {
  it("keeps the edit and the other side's: on the canvas and in the studio", async () => {
    const t = await twoSides({ studio: seedStudio });
    addTitled(t.phone, "手机节点");
    renameCharacter(t.phone, "c2", "手机改名");
    await t.phone.autosave.flushAutosave();

    addTitled(t.desktop, "电脑一");
    renameCharacter(t.desktop, "c1", "电脑改名");
    const gate = t.shell.gate("write_text_file_if", `${t.canvasId}.json`);
    const saving = t.desktop.autosave.flushAutosave();
    await gate.reached;
    // While the desktop's save waits, the user goes on: a node and another character.
    addTitled(t.desktop, "电脑二");
    t.desktop.store.getState().updateStudio((st) => ({
      assets: {
        ...st.assets,
        characters: [...st.assets.characters, { ...newCharacter("新角色"), id: "c3" }],
      },
    }));
    gate.release();
    await saving;
    const shown = () => t.desktop.store.getState().getActiveProject()!;
    expect(shown().canvases[0].nodes.map((n) => n.title)).toEqual(["电脑一", "电脑二", "手机节点"]);
    expect(shown().studio.assets.characters.map((c) => c.name)).toEqual([
      "电脑改名",
      "手机改名",
      "新角色",
    ]);
    await t.desktop.autosave.flushAutosave();
    expect(t.readCanvas().nodes.map((n: { title: string }) => n.title)).toEqual([
      "电脑一",
      "电脑二",
      "手机节点",
    ]);
    expect(t.readProject().studio.assets.characters.map((c: { name: string }) => c.name)).toEqual([
      "电脑改名",
      "手机改名",
      "新角色",
    ]);
    expect(t.sideCopies()).toEqual([]);
  });
});

describe("a side copy", () => {
  it("never replaces one made under the same name in the same second", async () => {
    const t = await twoSides({ studio: seedStudio });
    const stamps = [0, 1000, 2000].map((ms) =>
      t.desktop.ps.conflictStamp(new Date(Date.now() + ms)),
    );
    const taken = stamps.map((s) => `${t.dir}/project.conflict-${s}.json`);
    const before = JSON.stringify({ name: "另一端先存的" });
    for (const f of taken) t.disk.put(f, before);
    renameProject(t.phone, "手机的名字");
    await t.phone.autosave.flushAutosave();
    renameProject(t.desktop, "电脑的名字");
    await t.desktop.autosave.flushAutosave();
    for (const f of taken) expect(t.disk.text(f)).toBe(before);
    const [notice] = t.desktop.store.getState().conflictCopies;
    expect(notice.file).toMatch(/^project\.conflict-\d{8}-\d{6}-2\.json$/);
    expect(t.projectCopies().find((c) => c.file === notice.file)?.record.name).toBe("手机的名字");
  });
});
