import type { ReactNode } from "react";
import { SHELL_TEXTS } from "./shellTexts";

export interface ConfirmDialogProps {
  open: boolean;
  children?: ReactNode;
  warning?: ReactNode;
  confirmText?: string;
  /** null for a box that only tells: one button, which closes it as the backdrop does. */
  cancelText?: string | null;
  danger?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({
  open,
  children,
  warning,
  confirmText = SHELL_TEXTS.confirm,
  cancelText = SHELL_TEXTS.cancel,
  danger = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  if (!open) return null;
  return (
    <div className="ui-confirm-backdrop" onClick={onCancel}>
      <div className="ui-confirm-box" role="alertdialog" onClick={(e) => e.stopPropagation()}>
        <div className="ui-confirm-text">{children}</div>
        {warning ? <div className="ui-confirm-warning">{warning}</div> : null}
        <div className="ui-confirm-actions">
          {cancelText === null ? null : (
            <button type="button" className="ui-btn" onClick={onCancel}>
              {cancelText}
            </button>
          )}
          <button
            type="button"
            className={`ui-btn ui-btn-primary${danger ? " ui-btn-danger" : ""}`}
            onClick={onConfirm}
          >
            {confirmText}
          </button>
        </div>
      </div>
    </div>
  );
}
