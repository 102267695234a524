// A question box as a promise, drawn with the frame's ConfirmDialog, with an optional second
// line. An alert has one button, labelled as the caller says, and answers true however it closes.
import { useCallback, useRef, useState, type ReactNode } from "react";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";

export type Ask = (text: string, warning?: string, alert?: boolean) => Promise<boolean>;

type Box = { text: string; warning?: string; alert: boolean };

export function useAsk(alertButton?: string): { ask: Ask; dialog: ReactNode } {
  const [box, setBox] = useState<Box | null>(null);
  const settle = useRef<((ok: boolean) => void) | null>(null);
  const ask = useCallback<Ask>(
    (text, warning, alert = false) =>
      new Promise<boolean>((resolve) => {
        settle.current?.(false);
        settle.current = resolve;
        setBox({ text, warning, alert });
      }),
    [],
  );
  const answer = (ok: boolean) => {
    const resolve = settle.current;
    settle.current = null;
    setBox(null);
    resolve?.(ok);
  };
  const dialog = (
    <ConfirmDialog
      open={box !== null}
      warning={box?.warning}
      confirmText={box?.alert ? alertButton : undefined}
      cancelText={box?.alert ? null : undefined}
      onConfirm={() => answer(true)}
      onCancel={() => answer(box?.alert ?? false)}
    >
      <span style={{ whiteSpace: "pre-line" }}>{box?.text}</span>
    </ConfirmDialog>
  );
  return { ask, dialog };
}
