// The icon of each node type, drawn in the type's colour.
import { AudioLines, Image, Type, Video, type LucideIcon } from "lucide-react";
import type { NodeType } from "../../model/records";

export const NODE_TYPE_ICONS: Readonly<Record<NodeType, LucideIcon>> = {
  text: Type,
  image: Image,
  audio: AudioLines,
  video: Video,
};
