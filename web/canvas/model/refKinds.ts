// The kinds of reference a node can hold, the params keys that hold them, and which source
// media types fill each (the connection table).
import type { MediaType } from "./records";
import type { RefKind } from "./generationSeam";

export interface RefKindDef {
  listKey: string;
  singleKey: string;
  name: string;
  fills: readonly MediaType[];
}

export const REF_KINDS: Readonly<Record<RefKind, RefKindDef>> = {
  image: { listKey: "refImages", singleKey: "refImage", name: "参考图", fills: ["image", "text"] },
  video: {
    listKey: "refVideos",
    singleKey: "refVideo",
    name: "参考视频",
    fills: ["image", "video", "audio", "text"],
  },
  audio: {
    listKey: "refAudios",
    singleKey: "refAudio",
    name: "参考音频",
    fills: ["audio", "text"],
  },
  text: {
    listKey: "refTexts",
    singleKey: "refText",
    name: "参考文本",
    fills: ["image", "video", "audio", "text"],
  },
};

export const MEDIA_TYPE_NAMES: Readonly<Record<MediaType, string>> = {
  image: "图片",
  video: "视频",
  audio: "音频",
  text: "文本",
};

export function isRefKind(kind: unknown): kind is RefKind {
  return typeof kind === "string" && Object.prototype.hasOwnProperty.call(REF_KINDS, kind);
}
