import type { CanvasNode } from "../../../canvas/model/records";

/** What the card's media preview overlay opens. */
export interface PreviewTarget {
  path: string;
  type?: "image" | "video" | "audio";
  title: string;
}

export interface GenerationPanelProps {
  node: CanvasNode;
  expanded: boolean;
  onToggleExpand: () => void;
  onPreview: (target: PreviewTarget) => void;
}
