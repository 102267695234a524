import { useAppStore } from "../../canvas/model/appStore";

export function accountToast(text: string): void {
  useAppStore.getState().showToast(text);
}
