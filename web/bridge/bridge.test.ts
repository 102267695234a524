import { afterEach, describe, expect, it } from "vitest";
import { installFakeIpc } from "../tests/support/fakeIpc";
import { invoke, listen } from "./ipc";
import * as fs from "./fs";
import * as win from "./window";
import * as path from "./path";
import * as dialog from "./dialog";

afterEach(() => {
  delete window.__KELBO_IPC__;
});

describe("bridge calls", () => {
  it.each([
    [
      "write_text_file",
      () => fs.writeTextFile("/p/a.json", "{}"),
      "plugin:fs|write_text_file",
      { path: "/p/a.json", contents: "{}", append: false },
    ],
    [
      "write_file",
      () => fs.writeFile("/p/b.bin", new Uint8Array([1, 2])),
      "plugin:fs|write_file",
      { path: "/p/b.bin", data: new Uint8Array([1, 2]) },
    ],
    ["mkdir", () => fs.mkdir("/p/x", true), "plugin:fs|mkdir", { path: "/p/x", recursive: true }],
    ["rename", () => fs.rename("/a", "/b"), "plugin:fs|rename", { oldPath: "/a", newPath: "/b" }],
    [
      "resize",
      () => win.startResizeDragging("NorthEast"),
      "plugin:window|start_resize_dragging",
      { direction: "NorthEast" },
    ],
    [
      "resolve_directory",
      () => path.resolveDirectory("AppData"),
      "plugin:path|resolve_directory",
      { directory: "AppData" },
    ],
    ["join", () => path.join("a", "b"), "plugin:path|join", { paths: ["a", "b"] }],
    [
      "dialog open",
      () => dialog.open({ directory: true }),
      "plugin:dialog|open",
      { directory: true },
    ],
  ])("%s sends its named arguments", async (_name, call, command, args) => {
    const fake = installFakeIpc();
    await call();
    expect(fake.calls).toEqual([{ command, args }]);
  });

  it("read_file answers bytes from an ArrayBuffer", async () => {
    installFakeIpc({ "plugin:fs|read_file": () => new Uint8Array([7, 8, 9]).buffer });
    expect(Array.from(await fs.readFile("/x"))).toEqual([7, 8, 9]);
  });

  it("a host rejection with a plain string becomes an Error with that text", async () => {
    window.__KELBO_IPC__ = {
      invoke: () => Promise.reject("forbidden path: /etc/x"),
      listen: () => () => {},
    };
    await expect(invoke("plugin:fs|create", { path: "/etc/x" })).rejects.toThrow(
      "forbidden path: /etc/x",
    );
  });

  it("listen accepts a synchronous unlisten as well as a promised one", async () => {
    let removed = 0;
    window.__KELBO_IPC__ = {
      invoke: async () => null,
      listen: () => () => removed++,
    };
    const unlisten = await listen("tray-quit", () => {});
    unlisten();
    expect(removed).toBe(1);
  });

  it("without a bridge every call fails", async () => {
    await expect(invoke("resources_boot_ok")).rejects.toThrow();
  });
});
