// The studio's view (where the user left it) in a project folder open on the phone and on the
// desktop at once: it is no edit of the project, so a file that differs in it alone is nothing
// to take, and two versions that differ in it are never a conflict, with no side copy and no
// notice; each side keeps the view on its screen.
import { describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { twoSides, type Side } from "../tests/support/twoSides";

freshStorageEachTest();

const project = (s: Side) => s.store.getState().getActiveProject()!;
const viewOn = (s: Side) => (project(s).studio as { lastView?: unknown }).lastView;
const notices = (t: Awaited<ReturnType<typeof twoSides>>) =>
  [t.desktop, t.phone].flatMap((s) => s.store.getState().conflictCopies);

describe("the studio's view with two writers", () => {
  it("a view the desktop wrote at close is no change the phone takes", async () => {
    const t = await twoSides();
    await t.phone.store.getState().reloadFromDisk();
    t.desktop.store.getState().keepStudioView({ tab: "storyboard", episodeId: null });
    await t.desktop.autosave.flushAutosave();
    expect(t.readProject().studio.lastView).toEqual({ tab: "storyboard", episodeId: null });

    const before = project(t.phone);
    expect(await t.phone.store.getState().reloadFromDisk()).toBe(false);
    expect(project(t.phone)).toBe(before);
  });

  it("an edit of each side and two views: merged without a side copy or a notice, each keeping its view", async () => {
    const t = await twoSides();
    t.phone.store.getState().keepStudioView({ tab: "outline", episodeId: null });
    t.phone.store.getState().updateStudio(() => ({ creativeDraft: "手机草稿" }));
    await t.phone.autosave.flushAutosave();

    t.desktop.store.getState().keepStudioView({ tab: "storyboard", episodeId: null });
    t.desktop.store.getState().setProjectName("电脑改名");
    await t.desktop.autosave.flushAutosave();
    const stored = t.readProject();
    expect([stored.name, stored.studio.creativeDraft, stored.studio.lastView]).toEqual([
      "电脑改名",
      "手机草稿",
      { tab: "storyboard", episodeId: null },
    ]);
    expect(t.sideCopies()).toEqual([]);

    expect(await t.phone.store.getState().reloadFromDisk()).toBe(true);
    expect(project(t.phone).name).toBe("电脑改名");
    expect(viewOn(t.phone)).toEqual({ tab: "outline", episodeId: null });
    expect(viewOn(t.desktop)).toEqual({ tab: "storyboard", episodeId: null });
    expect(notices(t)).toEqual([]);
  });

  it("a side that only moved around still takes the other side's edits", async () => {
    const t = await twoSides();
    // The look the phone takes as it opens the project is over first.
    await t.phone.store.getState().reloadFromDisk();
    t.phone.store.getState().keepStudioView({ tab: "script", episodeId: null });
    t.desktop.store.getState().setProjectName("电脑改名");
    await t.desktop.autosave.flushAutosave();

    expect(await t.phone.store.getState().reloadFromDisk()).toBe(true);
    expect(project(t.phone).name).toBe("电脑改名");
    expect(viewOn(t.phone)).toEqual({ tab: "script", episodeId: null });
    // What the phone took is on disk already: its own save writes only its view.
    const service = t.service.seen;
    service.splice(0);
    await t.phone.autosave.flushAutosave();
    expect(service.filter((r) => r.method === "PUT").map((r) => r.rel)).toEqual(["project.json"]);
    expect([t.readProject().name, t.readProject().studio.lastView]).toEqual([
      "电脑改名",
      { tab: "script", episodeId: null },
    ]);
    expect([t.sideCopies(), notices(t)]).toEqual([[], []]);
  });
});
