// A studio dialog that ends in cancel or start: closing it is cancelling, and its footer is the
// shared cancel-and-start pair.
import type { ReactNode } from "react";
import { Modal } from "../../frame/shells/Modal";
import { CancelStartFooter } from "./GenDialogParts";

export function CancelStartDialog(props: {
  width: number;
  title: string;
  cancelLabel: string;
  startLabel: string;
  disabled?: boolean;
  onCancel: () => void;
  onStart: () => void;
  children: ReactNode;
}) {
  return (
    <Modal
      width={props.width}
      title={props.title}
      onClose={props.onCancel}
      footer={
        <CancelStartFooter
          cancelLabel={props.cancelLabel}
          onCancel={props.onCancel}
          startLabel={props.startLabel}
          disabled={props.disabled}
          onStart={props.onStart}
        />
      }
    >
      {props.children}
    </Modal>
  );
}
