import { create } from "zustand";

interface UpdateToastFlag {
  open: boolean;
  raise: () => void;
  lower: () => void;
}

/** The frame's flag for the update toast: the watcher raises it, a snooze lowers it. */
export const useUpdateToastFlag = create<UpdateToastFlag>()((set) => ({
  open: false,
  raise: () => set({ open: true }),
  lower: () => set({ open: false }),
}));

export const raiseUpdateToast = () => useUpdateToastFlag.getState().raise();
