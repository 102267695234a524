// The history panel's part of boot: the canvas menus' node actions become these, and every card
// carries the history panel of its node.
import { registerNodeComponents } from "../../../canvas/nodes/nodeComponents";
import { registerNodeHistory } from "../../../canvas/nodes/historySlot";
import { NodeActions } from "./NodeActions";
import { NodeHistorySlot } from "./NodeHistoryPanel";

export function installNodeActions(): void {
  registerNodeComponents({ NodeActionItems: NodeActions });
  registerNodeHistory(NodeHistorySlot);
}
