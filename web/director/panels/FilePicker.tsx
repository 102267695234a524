// A hidden file chooser, which its button opens; the same file may be picked again. With
// `multiple` the user may pick several (a model with the files it names), else one.
import type { RefObject } from "react";

export function FilePicker({
  pickerRef,
  accept,
  name,
  multiple = false,
  onPick,
  onPickAll,
}: {
  pickerRef: RefObject<HTMLInputElement | null>;
  accept: string;
  /** Its accessible name, where it has one. */
  name?: string;
  multiple?: boolean;
  onPick?: (file: File) => void;
  /** With `multiple`: every picked file, never none. */
  onPickAll?: (files: File[]) => void;
}) {
  return (
    <input
      ref={pickerRef}
      type="file"
      hidden
      aria-label={name}
      accept={accept}
      multiple={multiple}
      onChange={(e) => {
        const files = Array.from(e.target.files ?? []);
        e.target.value = "";
        if (!files.length) return;
        onPick?.(files[0]);
        onPickAll?.(multiple ? files : files.slice(0, 1));
      }}
    />
  );
}
