// A main button that cannot be pressed says why: the reason is its tooltip and, where the row
// has room (a dialog's footer, a panel), a line beside it. A dimmed button that is silent
// leaves the user guessing what to fix.
import type { ButtonHTMLAttributes } from "react";

/** The first reason whose condition holds, or "" when none does (the button is live). */
export function firstReason(...checks: [boolean | null | undefined, string][]): string {
  for (const [holds, reason] of checks) if (holds) return reason;
  return "";
}

export function ReasonButton({
  reason,
  line = false,
  lineClassName = "ui-btn-reason",
  disabled,
  title,
  type = "button",
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & {
  /** Why it cannot be pressed ("" when it can): the button is disabled whenever there is one. */
  reason?: string;
  /** Also show the reason as a line before the button. */
  line?: boolean;
  lineClassName?: string;
}) {
  const why = reason ?? "";
  return (
    <>
      {line && why ? (
        <span className={lineClassName} role="note">
          {why}
        </span>
      ) : null}
      <button
        {...rest}
        type={type === "submit" ? "submit" : type === "reset" ? "reset" : "button"}
        disabled={!!why || !!disabled}
        title={why || title}
      />
    </>
  );
}
