// A hidden file chooser of one file, which its button opens; the same file may be picked again.
import type { RefObject } from "react";

export function FilePicker({
  pickerRef,
  accept,
  name,
  onPick,
}: {
  pickerRef: RefObject<HTMLInputElement | null>;
  accept: string;
  /** Its accessible name, where it has one. */
  name?: string;
  onPick: (file: File) => void;
}) {
  return (
    <input
      ref={pickerRef}
      type="file"
      hidden
      aria-label={name}
      accept={accept}
      onChange={(e) => {
        const file = e.target.files?.[0];
        e.target.value = "";
        if (file) onPick(file);
      }}
    />
  );
}
