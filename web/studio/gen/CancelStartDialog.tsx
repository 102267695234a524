// A studio dialog that ends in cancel or start: closing it is cancelling, and its footer is the
// cancel-and-start pair, with a line saying why start cannot be pressed when it cannot.
import type { ReactNode } from "react";
import { ReasonButton } from "../../frame/ReasonButton";
import { Modal } from "../../frame/shells/Modal";
import "./gen.css";

export function CancelStartDialog(props: {
  width: number;
  zIndex?: number;
  panelClassName?: string;
  title: string;
  cancelLabel: string;
  startLabel: string;
  disabled?: boolean;
  /** Why the start cannot be pressed: its tooltip and a line beside it. */
  reason?: string;
  onCancel: () => void;
  onStart: () => void;
  children: ReactNode;
}) {
  const why = props.disabled ? (props.reason ?? "") : "";
  return (
    <Modal
      width={props.width}
      zIndex={props.zIndex}
      panelClassName={props.panelClassName}
      title={props.title}
      onClose={props.onCancel}
      footer={
        <>
          {why ? (
            <span className="gen-footer-reason" role="note">
              {why}
            </span>
          ) : null}
          <button type="button" className="ui-btn" onClick={props.onCancel}>
            {props.cancelLabel}
          </button>
          <ReasonButton
            className="ui-btn ui-btn-primary"
            disabled={props.disabled ?? false}
            reason={why}
            onClick={props.onStart}
          >
            {props.startLabel}
          </ReasonButton>
        </>
      }
    >
      {props.children}
    </Modal>
  );
}
