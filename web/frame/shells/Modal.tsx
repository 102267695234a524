import type { ReactNode, SyntheticEvent } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { SHELL_TEXTS } from "./shellTexts";

export interface ModalTab {
  id: string;
  label: string;
}

export interface ModalProps {
  onClose: () => void;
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

// React events bubble through portals along the component tree, so the overlay stops them
// from reaching the components that contain the dialog.
const stop = (e: SyntheticEvent) => e.stopPropagation();

export function Modal({
  onClose,
  width = 880,
  height,
  zIndex = 410,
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
  return createPortal(
    <div className="ui-modal-overlay" style={{ zIndex }} onPointerDown={stop} onClick={stop}>
      <div
        className={`ui-modal-panel ${panelClassName}`.trim()}
        role="dialog"
        style={{ width, height }}
      >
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
        <div className="ui-modal-body">{children}</div>
        {footer ? <div className="ui-modal-footer">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
