// A project's studio record as the main store holds it at this moment: the one lookup the
// studio's pages, commands and late answers read afresh each time they act, never a copy kept
// from earlier.
import { useAppStore } from "../../canvas/model/appStore";
import type { Studio } from "./studioTypes";

/** The studio record of the project `projectId`, open or not; null without one. */
export const studioRecordOf = (projectId: string | null | undefined): Studio | null => {
  if (!projectId) return null;
  const studio = useAppStore.getState().projects.find((p) => p.id === projectId)?.studio;
  return studio && typeof studio === "object" ? (studio as Studio) : null;
};

export const activeStudioRecord = (): Studio | null =>
  studioRecordOf(useAppStore.getState().activeProjectId);
