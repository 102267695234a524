import type { ReactNode } from "react";
import { DialogLayer } from "./DialogLayer";
import { LAYERS } from "./layers";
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
  /** The level asked for; the stack lifts the question over the dialog that asks it. */
  zIndex?: number;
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
  zIndex = LAYERS.question,
}: ConfirmDialogProps) {
  if (!open) return null;
  return (
    <DialogLayer
      className="ui-confirm-backdrop mw-turned-layer"
      level={zIndex}
      onEscape={onCancel}
      onBackdropClick={onCancel}
    >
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
    </DialogLayer>
  );
}
