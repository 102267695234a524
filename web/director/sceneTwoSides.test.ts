// One project's director scene open on the desktop and on the phone at once, each side moving
// things on its stage and saving, in three timings: nothing either side did may end anywhere but
// in the scene file or in a kept version the user is told of.
import { waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { twoSides, type DirectorSide } from "../tests/support/twoSides";

freshStorageEachTest();

type Rig = Awaited<ReturnType<typeof twoSides>>;
interface Stage {
  d: DirectorSide;
  move(id: string, x: number): void;
  x(id: string): number;
  flush(): Promise<void>;
  pickUp(): Promise<void>;
}
type Scene = { project: { objects: { id: string; transform: { position: number[] } }[] } };
const xOf = (s: Scene, id: string) =>
  s.project.objects.find((o) => o.id === id)!.transform.position[0];

const stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
});

async function rig() {
  const t = await twoSides({ director: true });
  // Both open a scene with the character and a box, as an earlier save left it.
  const { createDefaultProject, defaultEditorSnapshot } = await import("./model/project");
  const scene = defaultEditorSnapshot(createDefaultProject());
  scene.project.objects.push({
    id: "geo_box_1",
    name: "立方体",
    kind: "prop",
    visible: true,
    locked: false,
    color: "#ffffff",
    geometryType: "box",
    transform: { position: [0, 0, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
  });
  t.disk.put(`${t.dir}/director/scene.json`, JSON.stringify({ ...scene, savedAt: 1 }));
  const stage = (d: DirectorSide): Stage => {
    stops.push(d.scene.installScenePersistence());
    const store = () => d.store.useDirectorStore.getState();
    return {
      d,
      move: (id, x) => store().updateObjectTransform(id, { position: [x, 0, 0] }),
      x: (id) => xOf(store(), id),
      flush: () => d.scene.flushScene(),
      pickUp: () => d.scene.pickUpScene(),
    };
  };
  const desk = stage(t.director.desktop!);
  const phone = stage(t.director.phone!);
  for (const s of [desk, phone]) {
    const at = s.d.scene.activeSceneProject();
    expect(at?.dir).toBeTruthy();
    await s.d.store.useDirectorStore.getState().openScopedScene(null, at);
  }
  return { t, desk, phone };
}

const scenePath = (t: Rig) => `${t.dir}/director/scene.json`;
const file = (t: Rig) => JSON.parse(t.disk.text(scenePath(t))!) as Scene;
const copies = (t: Rig) =>
  Object.keys(t.disk.tree(`${t.dir}/director`)).filter((f) => f.startsWith("scene.conflict-"));
/** The kept versions no side's desk tells of. */
function untold(t: Rig, desk: Stage, phone: Stage) {
  const told = new Set(
    [desk, phone].flatMap((s) =>
      s.d.store.useDirectorStore.getState().sceneNotices.map((n) => n.file),
    ),
  );
  return copies(t).filter((f) => !told.has(`director/${f}`));
}
/** Where a value of one object's position is: the file, a kept version, or nowhere. */
function whereIs(t: Rig, id: string, x: number): "file" | "copy" | "lost" {
  if (xOf(file(t), id) === x) return "file";
  const kept = copies(t).some(
    (f) => xOf(JSON.parse(t.disk.text(`${t.dir}/director/${f}`)!), id) === x,
  );
  return kept ? "copy" : "lost";
}

describe("the scene open on both sides, each moving its own object", () => {
  it.each([
    [
      "with the pick-up between the saves",
      async (desk: Stage, phone: Stage, i: number) => {
        desk.move("char_default_a", i);
        await desk.flush();
        await phone.pickUp();
        phone.move("geo_box_1", i);
        await phone.flush();
        await desk.pickUp();
      },
    ],
    [
      "without the pick-up",
      async (desk: Stage, phone: Stage, i: number) => {
        desk.move("char_default_a", i);
        await desk.flush();
        phone.move("geo_box_1", i);
        await phone.flush();
      },
    ],
    [
      "saves started at the same moment",
      async (desk: Stage, phone: Stage, i: number) => {
        desk.move("char_default_a", i);
        phone.move("geo_box_1", i);
        await Promise.all([desk.flush(), phone.flush()]);
      },
    ],
  ])("%s: 20 rounds, every move in the file and both stages", async (_name, round) => {
    const { t, desk, phone } = await rig();
    for (let i = 1; i <= 20; i++) {
      await round(desk, phone, i);
      expect([xOf(file(t), "char_default_a"), xOf(file(t), "geo_box_1")]).toEqual([i, i]);
    }
    expect(copies(t)).toEqual([]);
    await desk.pickUp();
    await phone.pickUp();
    for (const s of [desk, phone])
      expect([s.x("char_default_a"), s.x("geo_box_1")]).toEqual([20, 20]);
    t.stop();
  });
});

describe("the scene open on both sides, both moving one object at the same moment", () => {
  it("20 rounds: each move is in the file or in a kept version the user is told of", async () => {
    const { t, desk, phone } = await rig();
    for (let i = 1; i <= 20; i++) {
      desk.move("char_default_a", i);
      phone.move("char_default_a", 100 + i);
      await Promise.all([desk.flush(), phone.flush()]);
      const places = [whereIs(t, "char_default_a", i), whereIs(t, "char_default_a", 100 + i)];
      expect(places).not.toContain("lost");
      expect(untold(t, desk, phone)).toEqual([]);
    }
    expect(copies(t).length).toBeGreaterThan(0);
    t.stop();
  });
});

describe("the scene picked when the desk opens it again", () => {
  it("is the phone's newer scene, by its version, though the phone's clock is 10 minutes behind", async () => {
    const { t, desk, phone } = await rig();
    desk.move("geo_box_1", 1);
    await desk.flush();
    // Both pages share one local storage here; the desktop's own cache is what it wrote.
    const key = Object.keys(localStorage).find((k) => k.includes(t.projectId))!;
    const deskCache = localStorage.getItem(key)!;
    await phone.pickUp();
    const now = Date.now();
    const behind = vi.spyOn(Date, "now").mockReturnValue(now - 10 * 60_000);
    phone.move("geo_box_1", 2);
    await phone.flush();
    behind.mockRestore();
    localStorage.setItem(key, deskCache);

    await desk.d.store.useDirectorStore.getState().restoreLatestSnapshot();
    await desk.flush();
    expect(desk.x("geo_box_1")).toBe(2);
    expect(xOf(file(t), "geo_box_1")).toBe(2);
    expect(copies(t)).toEqual([]);
    t.stop();
  });

  it("is the cache when it holds edits on top of the file as it still is", async () => {
    const { t, desk } = await rig();
    desk.move("geo_box_1", 1);
    await desk.flush();
    // An edit whose write never came (the page went away first): only the cache holds it.
    const key = Object.keys(localStorage).find((k) => k.includes(t.projectId))!;
    const cached = JSON.parse(localStorage.getItem(key)!);
    cached.project.objects.find((o: { id: string }) => o.id === "geo_box_1").transform.position = [
      3, 0, 0,
    ];
    cached.unsaved = true;
    localStorage.setItem(key, JSON.stringify(cached));

    await desk.d.store.useDirectorStore.getState().restoreLatestSnapshot();
    expect(desk.x("geo_box_1")).toBe(3);
    t.stop();
  });
});

describe("an edit made on the stage while a save merges the phone's scene", () => {
  it("of the object the phone moved too: this side's move stays, the phone's is kept aside and told", async () => {
    const { t, desk, phone } = await rig();
    phone.move("geo_box_1", 5);
    await phone.flush();
    desk.move("char_default_a", 1);
    // The desk's write is refused; while it reads the phone's version the user moves the box.
    const gate = t.shell.gate("read_text_file_tagged", "director/scene.json");
    const saving = desk.flush();
    await gate.reached;
    desk.move("geo_box_1", 7);
    gate.release();
    await saving;
    await desk.flush();
    expect([xOf(file(t), "char_default_a"), xOf(file(t), "geo_box_1")]).toEqual([1, 7]);
    expect(whereIs(t, "geo_box_1", 5)).toBe("copy");
    expect(untold(t, desk, phone)).toEqual([]);
    t.stop();
  });
});

describe("the project folder removed while the scene is open", () => {
  it.each(["desktop", "phone"] as const)(
    "on the %s: the folder is not made again, the user is told why in Chinese, and the write lands by itself once the folder is back",
    async (who) => {
      const { t, desk, phone } = await rig();
      const s = who === "desktop" ? desk : phone;
      const scene = t.disk.text(scenePath(t))!;
      t.disk.remove(t.dir, true);
      s.move("geo_box_1", 4);
      await s.flush();
      expect(t.disk.exists(t.dir)).toBe(false);
      const error = () => s.d.store.useDirectorStore.getState().persistenceError ?? "";
      expect(error()).toContain("项目文件夹不存在（可能已被移动或删除）");
      if (who === "desktop") expect(error()).toContain("另存到");
      // The user puts the folder back; the write is tried again without another edit.
      t.disk.put(scenePath(t), scene);
      await waitFor(() => expect(xOf(file(t), "geo_box_1")).toBe(4), { timeout: 10_000 });
      await waitFor(() => expect(error()).toBe(""));
      t.stop();
    },
  );
});

describe("the project folder removed between the desktop's look at it and its write", () => {
  it("making the scene's folder fails instead of bringing the project folder back", async () => {
    const { t, desk } = await rig();
    t.disk.remove(`${t.dir}/director`, true);
    const gate = t.shell.gate("mkdir", "/director");
    desk.move("geo_box_1", 4);
    const saving = desk.flush();
    await gate.reached;
    t.disk.remove(t.dir, true);
    gate.release();
    await saving;
    expect(t.disk.exists(t.dir)).toBe(false);
    const error = desk.d.store.useDirectorStore.getState().persistenceError ?? "";
    expect(error).toContain("项目文件夹不存在（可能已被移动或删除）");
    t.stop();
  });
});

describe("undo after a save that merged the other side's move", () => {
  it.each<["desk" | "phone", "desk" | "phone"]>([
    ["desk", "phone"],
    ["phone", "desk"],
  ])(
    "%s moves the character, %s the box: undo takes back the character only",
    async (me, other) => {
      const r = await rig();
      const mine = r[me];
      const theirs = r[other];
      const x0 = mine.x("char_default_a");
      mine.move("char_default_a", 4);
      theirs.move("geo_box_1", 7);
      await theirs.flush();
      // This side's write finds the file changed, merges it and shows the merge.
      await mine.flush();
      expect(mine.x("geo_box_1")).toBe(7);

      const store = () => mine.d.store.useDirectorStore.getState();
      store().undo();
      expect([mine.x("char_default_a"), mine.x("geo_box_1")]).toEqual([x0, 7]);
      await mine.flush();
      expect([xOf(file(r.t), "char_default_a"), xOf(file(r.t), "geo_box_1")]).toEqual([x0, 7]);
      expect(copies(r.t)).toEqual([]);
    },
  );

  it("leaves an object the other side moved since, and says so", async () => {
    const { t, desk, phone } = await rig();
    desk.move("geo_box_1", 2);
    await desk.flush();
    await phone.pickUp();
    expect(phone.x("geo_box_1")).toBe(2);
    phone.move("geo_box_1", 9);
    await phone.flush();
    await desk.pickUp();
    expect(desk.x("geo_box_1")).toBe(9);

    const store = () => desk.d.store.useDirectorStore.getState();
    store().undo();
    expect(desk.x("geo_box_1")).toBe(9);
    expect(store().historyNotice).toContain("撤销时保留了现在的内容");
    await desk.flush();
    expect(xOf(file(t), "geo_box_1")).toBe(9);
  });
});

describe("one stage object, a different field changed on each side", () => {
  it("moved on the desktop and renamed on the phone: both in the file and on both stages, nothing aside", async () => {
    const { t, desk, phone } = await rig();
    phone.d.store.useDirectorStore.getState().updateObjectName("geo_box_1", "手机改的名字");
    await phone.flush();
    desk.move("geo_box_1", 6);
    await desk.flush();
    const box = (file(t).project.objects as { id: string; name?: string }[]).find(
      (o) => o.id === "geo_box_1",
    );
    expect(box?.name).toBe("手机改的名字");
    expect(xOf(file(t), "geo_box_1")).toBe(6);
    expect(copies(t)).toEqual([]);
    await phone.pickUp();
    expect(phone.x("geo_box_1")).toBe(6);
    t.stop();
  });
});

describe("another project's folder put at the scene's project folder", () => {
  it.each(["desktop", "phone"] as const)(
    "on the %s: its scene and files stay as they were, and the desk says why",
    async (who) => {
      const { t, desk, phone } = await rig();
      const s = who === "desktop" ? desk : phone;
      const other = `${t.dir}-别人的`;
      t.disk.put(`${other}/project.json`, JSON.stringify({ id: "otherProject01", canvases: [] }));
      t.disk.put(`${other}/director/scene.json`, "{}");
      const theirs = t.disk.tree(other);
      t.disk.renameFolder(t.dir, `${t.dir}-旧`);
      t.disk.renameFolder(other, t.dir);
      s.move("geo_box_1", 4);
      await s.flush();
      expect(t.disk.tree(t.dir)).toEqual(theirs);
      expect(s.d.store.useDirectorStore.getState().persistenceError).toContain("另一个项目");
      t.stop();
    },
  );
});
