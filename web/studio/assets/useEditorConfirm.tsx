// The character editor's question box as a promise, with an optional second line; an alert
// has one button and answers true.
import { useCallback, useRef, useState } from "react";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";
import { EDITOR_TEXTS as T } from "./assetTexts";

export type Ask = (text: string, warning?: string, alert?: boolean) => Promise<boolean>;

export function useEditorConfirm() {
  const [box, setBox] = useState<{ text: string; warning?: string; alert?: boolean } | null>(null);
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
      confirmText={box?.alert ? T.ok : undefined}
      cancelText={box?.alert ? null : undefined}
      onConfirm={() => answer(true)}
      onCancel={() => answer(box?.alert ?? false)}
    >
      <span style={{ whiteSpace: "pre-line" }}>{box?.text}</span>
    </ConfirmDialog>
  );
  return { ask, dialog };
}
