// The seam through which the 3D director puts in its multi-angle dialog. Until one is
// registered the toolbar's "多角度" button stays disabled.
import type { ComponentType } from "react";
import { create } from "zustand";
import type { CanvasNode } from "../model/records";

export interface MultiAngleDialogProps {
  data: CanvasNode;
  onClose: () => void;
}

export const useMultiAngleDialog = create<{
  Dialog: ComponentType<MultiAngleDialogProps> | null;
}>()(() => ({ Dialog: null }));

/** Registers the dialog; answers the function that takes it back. */
export function registerMultiAngleDialog(Dialog: ComponentType<MultiAngleDialogProps>): () => void {
  useMultiAngleDialog.setState({ Dialog });
  return () => {
    if (useMultiAngleDialog.getState().Dialog === Dialog)
      useMultiAngleDialog.setState({ Dialog: null });
  };
}
