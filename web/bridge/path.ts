/**
 * Path plugin, "plugin:path|<command>", named arguments:
 *   resolve_directory {directory: BaseDirectory, path?} -> absolute path string
 *   join      {paths: string[]} -> string
 *   normalize {path} -> string      resolve {paths: string[]} -> string
 *   dirname   {path} -> string      basename {path, ext?} -> string
 *   extname   {path} -> string      is_absolute {path} -> boolean
 */
import { invoke } from "./ipc";

export type BaseDirectory =
  | "AppData"
  | "AppConfig"
  | "AppLocalData"
  | "AppCache"
  | "AppLog"
  | "Document"
  | "Download"
  | "Desktop"
  | "Home"
  | "Picture"
  | "Video"
  | "Audio"
  | "Temp";

const p = (command: string) => `plugin:path|${command}`;

export const resolveDirectory = (directory: BaseDirectory, path?: string) =>
  invoke<string>(p("resolve_directory"), path === undefined ? { directory } : { directory, path });
export const appDataDir = () => resolveDirectory("AppData");
export const documentDir = () => resolveDirectory("Document");
export const join = (...paths: string[]) => invoke<string>(p("join"), { paths });
