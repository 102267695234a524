// Saves that fail on either side (a folder gone, a full or read-only disk, the computer out of
// reach): the user is told the cause in Chinese, nothing is ever reported as saved, no project
// folder is made again, and the save is tried again by itself until it lands.
import { waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../tests/support/storageModes";
import { PROJECT_FOLDER_GONE } from "../tests/support/fakeDataService";
import { twoSides, type Side } from "../tests/support/twoSides";

freshStorageEachTest();

type Rig = Awaited<ReturnType<typeof twoSides>>;
const rigs: Rig[] = [];
afterEach(() => {
  for (const t of rigs.splice(0)) t.stop();
});

const rename = (s: Side, name: string) =>
  s.store.getState().renameProject(s.store.getState().activeProjectId!, name);
const indicator = (s: Side) => {
  const { saveState, saveError } = s.store.getState();
  return { saveState, saveError };
};

describe("a save that fails, and the fault goes away", () => {
  it.each<[string, "desktop" | "phone", (t: Rig) => () => void, string]>([
    [
      "a full disk under the desktop",
      "desktop",
      (t) => {
        t.shell.failNext("write_text_file_if", "No space left on device (os error 28)");
        return () => {};
      },
      "磁盘空间已满，未能保存（No space left on device (os error 28)）",
    ],
    [
      "a read-only disk under the desktop",
      "desktop",
      (t) => {
        t.shell.failNext("write_text_file_if", "Read-only file system (os error 30)");
        return () => {};
      },
      "磁盘是只读的，未能保存（Read-only file system (os error 30)）",
    ],
    [
      "the computer out of the phone's reach",
      "phone",
      () => {
        const channel = window.__KELBO_REMOTE_DATA__!;
        const real = channel.fetch;
        channel.fetch = async () => {
          throw new TypeError("Failed to fetch");
        };
        return () => (channel.fetch = real);
      },
      "连不上电脑",
    ],
  ])("%s: told in Chinese, then saved by itself", async (_label, who, fault, told) => {
    const t = await twoSides();
    rigs.push(t);
    t.installAutosaves();
    const s = who === "desktop" ? t.desktop : t.phone;
    const heal = fault(t);
    rename(s, "改过的名字");
    await expect(s.autosave.flushAutosave()).rejects.toThrow();
    expect(indicator(s).saveState).toBe("error");
    expect(indicator(s).saveError).toContain(told);
    heal();
    // No new edit: the save comes again by itself and the indicator says so.
    await waitFor(() => expect(indicator(s)).toEqual({ saveState: "saved", saveError: "" }), {
      timeout: 10_000,
    });
    expect(t.readProject().name).toBe("改过的名字");
  });
});

describe("the project folder removed while the phone edits", () => {
  it("the phone is told it was not saved, in the desktop's words, and no folder is made", async () => {
    const t = await twoSides();
    rigs.push(t);
    t.disk.remove(t.dir, true);
    rename(t.phone, "手机改的名字");
    await expect(t.phone.autosave.flushAutosave()).rejects.toThrow(PROJECT_FOLDER_GONE);
    expect(indicator(t.phone).saveState).toBe("error");
    expect(indicator(t.phone).saveError).toContain(PROJECT_FOLDER_GONE);
    // A second save finds the same: still nothing made at the old place.
    await expect(t.phone.autosave.flushAutosave()).rejects.toThrow(PROJECT_FOLDER_GONE);
    expect(t.disk.exists(t.dir)).toBe(false);
  });
});

describe("a file the other side changed that cannot be read now", () => {
  it("is not written over: the desktop's save stops for it and says why", async () => {
    const t = await twoSides();
    rigs.push(t);
    t.installAutosaves();
    rename(t.phone, "手机改的名字");
    await t.phone.autosave.flushAutosave();
    // The desktop's write is refused (the phone's version is there), and the file, read to
    // merge with it, cannot be read just then.
    t.shell.failNext("read_text_file_tagged", "File too large (os error 27)");
    rename(t.desktop, "电脑改的名字");
    await expect(t.desktop.autosave.flushAutosave()).rejects.toThrow("为免覆盖其中的内容");
    expect(indicator(t.desktop).saveState).toBe("error");
    expect(indicator(t.desktop).saveError).toContain("File too large (os error 27)");
    expect(t.readProject().name).toBe("手机改的名字");
  });
});
