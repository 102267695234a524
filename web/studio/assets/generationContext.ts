// Where a studio generation reads the project: the one on screen when it starts, the one it was
// asked from once a wait is over (the user may have opened another meanwhile), and what its
// run gave back.
import { useAppStore } from "../../canvas/model/appStore";
import type { Canvas } from "../../canvas/model/records";
import { normalizeStudio } from "../model/studioRecord";
import type { Character, Studio } from "../model/studioTypes";

export function active(): { projectId: string; canvas: Canvas; studio: Studio } | null {
  const s = useAppStore.getState();
  const project = s.getActiveProject();
  const canvas = s.getActiveCanvas();
  if (!project || !canvas) return null;
  return {
    projectId: project.id,
    canvas,
    studio: normalizeStudio(project.studio, { keepRuns: true }),
  };
}

export const activeStudio = (): Studio | null => active()?.studio ?? null;

/**
 * The project and canvas a generation was asked from, read afresh after a wait: its chain goes
 * there even when the user has opened another project meanwhile. Null when they are gone.
 */
export function asked(from: { projectId: string; canvas: Canvas }) {
  const project = useAppStore.getState().projects.find((p) => p.id === from.projectId);
  const canvas = project?.canvases.find((c) => c.id === from.canvas.id);
  if (!project || !canvas) return null;
  const studio = normalizeStudio(project.studio, { keepRuns: true });
  const target = { projectId: project.id, canvasId: canvas.id };
  const onScreen = useAppStore.getState().getActiveCanvas() === canvas;
  return { projectId: project.id, canvas, studio, target, onScreen };
}

export const storedCharacter = (id: string): Character | null =>
  activeStudio()?.assets.characters.find((c) => c.id === id) ?? null;

/** The first output of a run, or null when it gave none. */
export function firstOutput(output: unknown): string | null {
  if (Array.isArray(output)) {
    const first = output.find((o) => typeof o === "string" && o);
    return typeof first === "string" ? first : null;
  }
  return typeof output === "string" && output ? output : null;
}

export const outputList = (output: unknown): string[] =>
  (Array.isArray(output) ? output : [output]).filter(
    (o): o is string => typeof o === "string" && o.trim() !== "",
  );
