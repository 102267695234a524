// The multi-angle dialog's part of boot: the floating toolbar's "多角度" opens it.
import { registerMultiAngleDialog } from "../../canvas/nodes/MultiAngleSeam";
import { LazyMultiAngleDialog } from "./LazyMultiAngleDialog";

/** Registers the dialog; answers the function that takes it back. */
export function installMultiAngle(): () => void {
  return registerMultiAngleDialog(LazyMultiAngleDialog);
}
