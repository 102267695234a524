// A confirmation box as a promise, drawn with the frame's ConfirmDialog.
import { useCallback, useRef, useState, type ReactNode } from "react";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";

export function useAsk(): { ask: (text: string) => Promise<boolean>; dialog: ReactNode } {
  const [text, setText] = useState<string | null>(null);
  const settle = useRef<((ok: boolean) => void) | null>(null);
  const ask = useCallback(
    (question: string) =>
      new Promise<boolean>((resolve) => {
        settle.current?.(false);
        settle.current = resolve;
        setText(question);
      }),
    [],
  );
  const answer = (ok: boolean) => {
    const resolve = settle.current;
    settle.current = null;
    setText(null);
    resolve?.(ok);
  };
  const dialog = (
    <ConfirmDialog
      open={text !== null}
      onConfirm={() => answer(true)}
      onCancel={() => answer(false)}
    >
      {text}
    </ConfirmDialog>
  );
  return { ask, dialog };
}
