// The history panel's part of boot: the canvas menus' node actions become these.
import { registerNodeComponents } from "../../../canvas/nodes/nodeComponents";
import { NodeActions } from "./NodeActions";

export function installNodeActions(): void {
  registerNodeComponents({ NodeActionItems: NodeActions });
}
