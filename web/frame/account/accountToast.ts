import { useAppStore } from "../../canvas/store/appStore";

export function accountToast(text: string): void {
  useAppStore.getState().showToast(text);
}
