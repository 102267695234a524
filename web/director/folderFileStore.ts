// The director's files kept in the project folder, "director/files/<key>.<ext>", so that a
// scene moved or copied with its folder opens with its models and pictures.
import { mimeOfExt } from "../canvas/storage/assets";
import {
  fsListDir,
  fsMkdir,
  fsReadFile,
  fsRemove,
  fsWriteFile,
} from "../canvas/storage/fileAccess";
import { joinPath } from "../canvas/storage/paths";
import type { DirectorFileStore } from "./fileStore";

const FILES_FOLDER = "director/files";

const FOLDER_STORE_TEXTS = {
  badKey: (key: string) => `导演台文件名无效：${key}`,
} as const;

const MODEL_MIME: Readonly<Record<string, string>> = {
  glb: "model/gltf-binary",
  obj: "model/obj",
  fbx: "application/octet-stream",
};
const EXT_OF_MIME: Readonly<Record<string, string>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/webp": "webp",
  "model/gltf-binary": "glb",
  "model/obj": "obj",
};

// Keys come from scene files, which are outside input: a key is one plain name, never a path.
const KEY = /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/;
const checkKey = (key: string) => {
  if (!KEY.test(key)) throw new Error(FOLDER_STORE_TEXTS.badKey(key));
};

/** The file's ending: the name's (a user's model keeps its type), else the type's, else "bin". */
function extOf(data: Blob): string {
  const name = typeof (data as File).name === "string" ? (data as File).name : "";
  const fromName = /\.([A-Za-z0-9]{1,8})$/.exec(name)?.[1].toLowerCase();
  return fromName ?? EXT_OF_MIME[data.type] ?? "bin";
}

const keyOfName = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : null;
};

export function createFolderFileStore(projectDir: string): DirectorFileStore {
  const folder = joinPath(projectDir, FILES_FOLDER);

  async function names(): Promise<string[]> {
    try {
      return (await fsListDir(folder)).filter((e) => !e.isDirectory).map((e) => e.name);
    } catch {
      // no folder yet: no files
      return [];
    }
  }
  const nameOf = async (key: string) => (await names()).find((n) => keyOfName(n) === key) ?? null;

  return {
    async put(key, data) {
      checkKey(key);
      const name = `${key}.${extOf(data)}`;
      await fsMkdir(folder);
      await fsWriteFile(joinPath(folder, name), new Uint8Array(await data.arrayBuffer()));
      // One file per key: an earlier one under another ending would shadow it on reading.
      for (const other of await names()) {
        if (other !== name && keyOfName(other) === key) await fsRemove(joinPath(folder, other));
      }
    },
    async get(key) {
      if (!KEY.test(key)) return null;
      const name = await nameOf(key);
      if (!name) return null;
      const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
      const bytes = await fsReadFile(joinPath(folder, name));
      return new Blob([bytes as BlobPart], { type: MODEL_MIME[ext] ?? mimeOfExt(ext) });
    },
    async delete(key) {
      if (!KEY.test(key)) return;
      const name = await nameOf(key);
      if (name) await fsRemove(joinPath(folder, name));
    },
    async keys() {
      return (await names()).map(keyOfName).filter((k): k is string => k !== null && KEY.test(k));
    },
  };
}
