import { installFakeIpc } from "./fakeIpc";

/** A fake shell with an in-memory application data folder at "/data". */
export function installUpdateBridge(
  files: Record<string, string | Uint8Array> = {},
  handlers: Record<string, (args: Record<string, unknown>) => unknown> = {},
) {
  const disk = new Map<string, string | Uint8Array>(
    Object.entries(files).map(([k, v]) => [`/data/${k}`, v]),
  );
  const children = (dir: string) => {
    const names = new Map<string, boolean>();
    for (const path of disk.keys()) {
      if (!path.startsWith(`${dir}/`)) continue;
      const rest = path.slice(dir.length + 1).split("/");
      names.set(rest[0], rest.length > 1 || names.get(rest[0]) === true);
    }
    return names;
  };
  const fake = installFakeIpc({
    "plugin:path|resolve_directory": () => "/data",
    "plugin:path|join": (a) => (a.paths as string[]).join("/"),
    "plugin:fs|mkdir": () => null,
    "plugin:fs|write_file": (a) => (disk.set(a.path as string, a.data as Uint8Array), null),
    "plugin:fs|read_text_file": (a) => {
      const v = disk.get(a.path as string);
      if (v === undefined) throw "No such file or directory";
      return typeof v === "string" ? v : new TextDecoder().decode(v);
    },
    "plugin:fs|read_dir": (a) => {
      const names = children(a.path as string);
      if (names.size === 0) throw "No such file or directory";
      return [...names].map(([name, isDirectory]) => ({
        name,
        isDirectory,
        isFile: !isDirectory,
        isSymlink: false,
      }));
    },
    "plugin:fs|stat": (a) => {
      const v = disk.get(a.path as string);
      if (v === undefined) throw "No such file or directory";
      return { size: v.length, isFile: true, isDirectory: false };
    },
    "plugin:fs|remove": (a) => {
      const p = a.path as string;
      for (const k of [...disk.keys()]) if (k === p || k.startsWith(`${p}/`)) disk.delete(k);
      return null;
    },
    ...handlers,
  });
  return { ...fake, disk };
}
