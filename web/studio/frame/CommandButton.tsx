// A button drawn from a command row: its label, its title or why it is off, and its run.
import type { ReactNode } from "react";
import type { CommandView } from "../../frame/commandRow";

export function CommandButton(props: {
  view: CommandView;
  className?: string;
  children?: ReactNode;
}) {
  const { view } = props;
  return (
    <button
      type="button"
      className={props.className}
      title={view.title}
      disabled={view.disabled}
      onClick={view.run}
    >
      {view.label}
      {props.children}
    </button>
  );
}
