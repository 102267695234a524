// @vitest-environment node
import { describe, expect, it } from "vitest";
import { decideUpdate, targetVersion, type VersionInfo } from "./decision";

const shell = (version: string) => ({ version, url: "https://x/s.run", sha256: "a", size: 1 });
const pack = (version: string, extra = {}) => ({
  version,
  url: "https://x/p.zip",
  sha256: "b",
  size: 2,
  notes: "pack notes",
  ...extra,
});

describe("decideUpdate", () => {
  it.each<[string, VersionInfo | null, string, Record<string, unknown>]>([
    [
      "a newer shell wins over a newer pack, with the top-level notes",
      { shell: shell("1.1.3"), resources: pack("1.1.5"), notes: "shell notes" },
      "",
      { kind: "shell", reason: "shell", notes: "shell notes", minShellBlocked: false },
    ],
    [
      "a pack that needs a newer shell is offered as a shell update",
      { resources: pack("1.1.4", { minShell: "1.2.0" }), notes: "top" },
      "",
      { kind: "shell", reason: "minShell", notes: "pack notes", minShellBlocked: true },
    ],
    [
      "a newer pack that fits the shell",
      { resources: pack("1.1.4", { minShell: "1.1.2" }) },
      "",
      { kind: "resources", reason: "resources", notes: "pack notes" },
    ],
    [
      "a newer pack without notes takes the top-level notes",
      { resources: pack("1.1.4", { notes: "" }), notes: "top" },
      "",
      { kind: "resources", reason: "resources", notes: "top" },
    ],
    [
      "an older published pack with allowDowngrade '1' is a downgrade",
      { resources: pack("1.1.3"), allowDowngrade: "1" },
      "1.1.4",
      { kind: "resources", reason: "downgrade", downgrade: true },
    ],
    [
      "an older published pack without allowDowngrade is no update",
      { resources: pack("1.1.3") },
      "1.1.4",
      { kind: null, reason: "", notes: "" },
    ],
    [
      "the pack that runs is no update, forced or not",
      { resources: pack("1.1.4"), force: true },
      "1.1.4",
      { kind: null, reason: "", force: true },
    ],
    [
      "an older shell than the running one is no update",
      { shell: shell("1.1.1") },
      "",
      { kind: null, reason: "" },
    ],
    ["no info at all", null, "", { kind: null, reason: "", shell: null, resources: null }],
  ])("%s", (_name, info, resourcesVersion, expected) => {
    const d = decideUpdate(info, { resourcesVersion });
    expect(d).toMatchObject(expected);
    if (d.reason !== "downgrade") expect(d).not.toHaveProperty("downgrade");
  });

  it.each([
    [true, true],
    [1, true],
    ["1", true],
    ["true", false],
    [0, false],
    [undefined, false],
  ])("force %s -> forced %s", (force, forced) => {
    expect(decideUpdate({ resources: pack("1.2.0"), force }).force).toBe(forced);
  });

  // The shell serves no pack older than its own built-in front end, so such a rollback would
  // be installed, never run, and offered again after every restart.
  it.each<[string, string, string, string, boolean, Record<string, unknown>]>([
    ["below the shell", "1.1.1", "1.1.4", "1.1.2", false, { kind: null, reason: "" }],
    ["below the shell, forced", "1.1.1", "1.1.4", "1.1.2", true, { kind: null, force: true }],
    ["down to the shell itself", "1.1.2", "1.1.4", "1.1.2", false, { reason: "downgrade" }],
    ["between shell and pack, forced", "1.1.3", "1.1.4", "1.1.2", true, { reason: "downgrade" }],
    ["below a newer shell, no pack", "1.1.3", "", "1.1.5", false, { kind: null }],
  ])("a rollback %s", (_name, published, running, shellVersion, force, expected) => {
    const info = { resources: pack(published), allowDowngrade: "1", force };
    const d = decideUpdate(info, { resourcesVersion: running, appVersion: shellVersion });
    expect(d).toMatchObject(expected);
  });

  it("compares with the given shell version and the newer of pack and shell", () => {
    expect(decideUpdate({ shell: shell("1.1.3") }, { appVersion: "1.1.3" }).kind).toBeNull();
    expect(decideUpdate({ resources: pack("1.1.3") }, { resourcesVersion: "1.1.0" }).kind).toBe(
      "resources",
    );
  });
});

describe("targetVersion", () => {
  it.each<[VersionInfo, string]>([
    [{ shell: shell("1.1.3"), resources: pack("1.1.5") }, "1.1.3"],
    [{ resources: pack("1.1.4", { minShell: "9.0.0" }) }, "1.1.4"],
    [{ resources: pack("1.1.4") }, "1.1.4"],
    [{}, ""],
  ])("%j -> %s", (info, expected) => {
    expect(targetVersion(decideUpdate(info))).toBe(expected);
  });
});
