// A command as one row: its id, its label, when it can run and why not, and what it does. Each
// surface that offers it (a toolbar button, a head button, a menu entry, a key) reads the row,
// so a command is written once and every surface agrees on whether it runs. The canvas's
// command rows and the desk's have the same shape, with the key each is bound to.
import type { ComponentType } from "react";

export interface CommandRow<C> {
  id: string;
  label: (ctx: C) => string;
  /** What the control says of itself while it can run. */
  title?: (ctx: C) => string | undefined;
  icon?: ComponentType<{ size?: number }>;
  /** Whether the surfaces offer it at all in this context. */
  shown?: (ctx: C) => boolean;
  /** Whether it can run now; the key and menu paths are refused too while it cannot. */
  when?: (ctx: C) => boolean;
  /** Why it cannot run, shown on the control while it is off; without one the title stays. */
  reason?: (ctx: C) => string | undefined;
  run: (ctx: C) => void;
}

/** A row as a control draws it in one context. */
export interface CommandView {
  id: string;
  label: string;
  title: string | undefined;
  icon: CommandRow<unknown>["icon"];
  disabled: boolean;
  run: () => void;
}

export function commandView<C>(row: CommandRow<C>, ctx: C): CommandView {
  const disabled = row.when ? !row.when(ctx) : false;
  const title = row.title?.(ctx);
  return {
    id: row.id,
    label: row.label(ctx),
    title: disabled ? (row.reason?.(ctx) ?? title) : title,
    icon: row.icon,
    disabled,
    run: () => {
      if (!row.when || row.when(ctx)) row.run(ctx);
    },
  };
}

/** The rows the surfaces offer in this context, in table order. */
export function shownCommands<C>(rows: readonly CommandRow<C>[], ctx: C): CommandView[] {
  return rows.filter((r) => !r.shown || r.shown(ctx)).map((r) => commandView(r, ctx));
}
