/**
 * Dialog plugin, "plugin:dialog|<command>", named arguments:
 *   open {directory?, multiple?, filters?: [{name, extensions: string[]}], defaultPath?, title?}
 *        -> null (cancelled) | string | string[] (when multiple)
 *   save {filters?, defaultPath?, title?} -> null (cancelled) | string
 * ("message" is not granted to the page.)
 */
import { invoke } from "./ipc";

interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
}

export interface SaveDialogOptions {
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
}

export const open = (options: OpenDialogOptions = {}) =>
  invoke<string | string[] | null>("plugin:dialog|open", { ...options });
export const save = (options: SaveDialogOptions = {}) =>
  invoke<string | null>("plugin:dialog|save", { ...options });
