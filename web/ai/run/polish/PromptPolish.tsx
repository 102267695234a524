// Placeholder until the polish flow lands: the panel's row is wired to this name and props.
import type { CanvasNode } from "../../../canvas/model/records";
import type { PanelRef } from "../promptEditor";

export interface PromptPolishProps {
  node: CanvasNode;
  /** The panel's numbered references, for turning dialect markers back into "@n". */
  panelRefs: PanelRef[];
  /** Called with the adopted prompt after it was written to the node, so the editor redraws. */
  onAdopted: (prompt: string) => void;
}

export function PromptPolish(_props: PromptPolishProps) {
  return null;
}
