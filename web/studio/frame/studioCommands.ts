// The studio's commands are rows of the one command shape; a row that writes the story or asks
// the AI for it says so, and a version opened to look at turns it off on every surface.
import { commandView, type CommandRow } from "../../frame/commandRow";
import type { HeadAction } from "../studioStore";

export interface StudioCommand<C> extends CommandRow<C> {
  /** It writes the story or asks the AI for it, which a version opened to look at refuses. */
  changes?: boolean;
}

/** A row as one of the studio's head buttons. */
export function headAction<C>(row: StudioCommand<C>, ctx: C, primary = false): HeadAction {
  const view = commandView(row, ctx);
  return {
    key: view.id,
    label: view.label,
    ...(primary ? { primary } : {}),
    ...(view.disabled ? { disabled: true } : {}),
    ...(view.title ? { title: view.title } : {}),
    ...(row.changes ? { changes: true } : {}),
    onClick: view.run,
  };
}
