// A setting row of the camera-move bench: its title, the control that sets it, and what it is
// set to (a value with its unit, or a word on the choice) beside it. The row is the control's
// label, so a click on the title reaches the control.
import type { ReactNode } from "react";

export function SettingRow({
  className,
  title,
  shown,
  children,
}: {
  className?: string;
  title: string;
  shown: ReactNode;
  /** The one control of the row. */
  children: ReactNode;
}) {
  return (
    <label className={className}>
      {title}
      {children}
      <span>{shown}</span>
    </label>
  );
}
