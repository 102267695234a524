import { frameHost } from "../frameHost";

export function accountToast(text: string): void {
  frameHost().getState().showToast(text);
}
