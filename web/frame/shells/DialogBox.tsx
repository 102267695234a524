// The box of a dialog on the stack, inside its `DialogLayer`: the element that is the dialog
// for assistive technology, so that no dialog writes its role by hand.
import type { ReactNode } from "react";

export interface DialogBoxProps {
  className: string;
  /** The dialog's name, read out as it opens. */
  label?: string;
  /** A drawer is an aside; a card is a div. */
  as?: "div" | "aside";
  style?: React.CSSProperties;
  children: ReactNode;
}

export function DialogBox({ className, label, as: Tag = "div", style, children }: DialogBoxProps) {
  return (
    <Tag className={className} role="dialog" aria-modal="true" aria-label={label} style={style}>
      {children}
    </Tag>
  );
}
