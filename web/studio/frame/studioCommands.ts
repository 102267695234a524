// The studio's commands are rows of the one command shape; a row that writes the story or asks
// the AI for it says so, and a version opened to look at turns it off on every surface.
import { useEffect, useRef, type DependencyList } from "react";
import { commandView, type CommandRow } from "../../frame/commandRow";
import { useStudioStore, type HeadAction } from "../studioStore";

export interface StudioCommand<C> extends CommandRow<C> {
  /** It writes the story or asks the AI for it, which a version opened to look at refuses. */
  changes?: boolean;
  /** The step's way on: the head draws it as the main button. */
  primary?: boolean;
}

/** A row as one of the studio's head buttons. */
function headAction<C>(row: StudioCommand<C>, ctx: C): HeadAction {
  const view = commandView(row, ctx);
  return {
    key: view.id,
    label: view.label,
    ...(row.primary ? { primary: true } : {}),
    ...(view.disabled ? { disabled: true } : {}),
    ...(view.title ? { title: view.title } : {}),
    ...(row.changes ? { changes: true } : {}),
    onClick: view.run,
  };
}

/**
 * The page's rows as the studio's head buttons while `ctx` is given and the page is up; they
 * are drawn again when `deps` change, and a press runs with the page as it is then.
 */
export function useHeadCommands<C>(
  rows: readonly StudioCommand<C>[],
  ctx: C | null,
  deps: DependencyList,
) {
  const latest = useRef(ctx);
  latest.current = ctx;
  useEffect(() => {
    const now = latest.current;
    if (now === null) return;
    const live = () => latest.current ?? now;
    useStudioStore
      .getState()
      .setHeadActions(
        rows
          .filter((r) => !r.shown || r.shown(now))
          .map((r) => ({ ...headAction(r, now), onClick: () => commandView(r, live()).run() })),
      );
    return () => useStudioStore.getState().setHeadActions([]);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the page names what redraws them
  }, deps);
}
