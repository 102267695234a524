// Reference kinds as the panel and the editor name them, and the display name of a reference.
import type { RefKindName } from "../../catalogue/dialects";

export interface RefKindDef {
  kind: RefKindName;
  label: string;
  unit: string;
  accept: string;
  field: string;
  single: string;
  mediaType: RefKindName;
}

export const REF_KINDS: readonly RefKindDef[] = [
  {
    kind: "image",
    label: "参考图",
    unit: "张",
    accept: "image/*",
    field: "refImages",
    single: "refImage",
    mediaType: "image",
  },
  {
    kind: "video",
    label: "参考视频",
    unit: "支",
    accept: "video/*",
    field: "refVideos",
    single: "refVideo",
    mediaType: "video",
  },
  {
    kind: "audio",
    label: "参考音频",
    unit: "段",
    accept: "audio/*",
    field: "refAudios",
    single: "refAudio",
    mediaType: "audio",
  },
  {
    kind: "text",
    label: "参考文本",
    unit: "段",
    accept: ".txt,.md,.markdown,.rtf,text/*",
    field: "refTexts",
    single: "refText",
    mediaType: "text",
  },
];

/** A numbered reference as the panel hands it to the editor. */
export interface PanelRef {
  kind: RefKindName;
  n: number;
  perType: number;
  src: string;
  name?: string;
}

/** A short name for a path or URL: its last segment, decoded, without the extension. */
export function refDisplayName(value: string | null | undefined): string {
  const raw = String(value ?? "");
  if (/^(data|blob):/i.test(raw)) return "";
  const path = raw.split(/[?#]/)[0];
  const segments = path.split("/");
  const last = segments[segments.length - 1] ?? "";
  try {
    return decodeURIComponent(last).replace(/\.[A-Za-z0-9]+$/, "");
  } catch {
    return "";
  }
}
