// The motion files under way and their last word, per figure: an import belongs to the figure
// it was picked for, and its status shows on that figure's 动作 tab whichever figure is selected
// meanwhile (the panel is one for every figure, and goes away with the selection).
import { create } from "zustand";

export interface ActionImport {
  busy: boolean;
  status: string | null;
}

interface ActionImports {
  byFigure: Readonly<Record<string, ActionImport>>;
}

const useActionImports = create<ActionImports>()(() => ({ byFigure: {} }));

/** A figure's key: figure ids repeat across scenes. */
export const figureKey = (scene: string, figureId: string) => `${scene}::${figureId}`;

export function setActionImport(key: string, value: ActionImport): void {
  useActionImports.setState((s) => ({ byFigure: { ...s.byFigure, [key]: value } }));
}

const IDLE: ActionImport = { busy: false, status: null };

/** The figure's import, as its tab shows it. */
export const useActionImport = (key: string) => useActionImports((s) => s.byFigure[key] ?? IDLE);
