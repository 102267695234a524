import type { ReactNode } from "react";
import { X } from "lucide-react";
import { DialogBox } from "./DialogBox";
import { DialogLayer } from "./DialogLayer";
import { InputLock } from "./InputLock";
import { LAYERS } from "./layers";
import { SHELL_TEXTS } from "./shellTexts";

interface ModalTab {
  id: string;
  label: string;
}

export interface ModalProps {
  onClose: () => void;
  /** What Escape does while this dialog is the top one (usually `onClose`); nothing when absent. */
  onEscape?: () => void;
  width?: number | string;
  height?: number;
  zIndex?: number;
  title?: ReactNode;
  tabs?: ModalTab[];
  activeTab?: string;
  onTabChange?: (id: string) => void;
  headExtra?: ReactNode;
  hideClose?: boolean;
  footer?: ReactNode;
  children?: ReactNode;
  panelClassName?: string;
}

export function Modal({
  onClose,
  onEscape,
  width = 880,
  height,
  zIndex = LAYERS.dialog,
  title,
  tabs,
  activeTab,
  onTabChange,
  headExtra,
  hideClose = false,
  footer,
  children,
  panelClassName = "",
}: ModalProps) {
  return (
    <DialogLayer className="ui-modal-overlay" level={zIndex} onEscape={onEscape}>
      <DialogBox className={`ui-modal-panel ${panelClassName}`.trim()} style={{ width, height }}>
        <div className="ui-modal-head">
          {tabs ? (
            <div className="ui-modal-tabs">
              {tabs.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  className={`ui-modal-tab${t.id === activeTab ? " active" : ""}`}
                  onClick={() => onTabChange?.(t.id)}
                >
                  {t.label}
                </button>
              ))}
            </div>
          ) : (
            <div className="ui-modal-title">{title}</div>
          )}
          <div className="ui-modal-gap" />
          {headExtra}
          {hideClose ? null : (
            <button
              type="button"
              className="ui-modal-close"
              title={SHELL_TEXTS.close}
              onClick={onClose}
            >
              <X size={16} />
            </button>
          )}
        </div>
        <div className="ui-modal-body">
          <InputLock>{children}</InputLock>
        </div>
        {footer ? (
          <div className="ui-modal-footer">
            <InputLock>{footer}</InputLock>
          </div>
        ) : null}
      </DialogBox>
    </DialogLayer>
  );
}
