// A project's studio record as the main store holds it at this moment: the one lookup the
// studio's pages, commands and late answers read afresh each time they act, never a copy kept
// from earlier.
import { useAppStore } from "../../canvas/model/appStore";
import type { Studio } from "./studioTypes";

type Projects = Pick<ReturnType<typeof useAppStore.getState>, "projects" | "activeProjectId">;

/** The open project's studio value as a state of the main store holds it, for a subscription. */
export const openStudioValue = (s: Projects): Studio | undefined =>
  s.projects.find((p) => p.id === s.activeProjectId)?.studio;

/** The studio record of the project `projectId`, open or not; null without one. */
export const studioRecordOf = (projectId: string | null | undefined): Studio | null => {
  if (!projectId) return null;
  const studio = useAppStore.getState().projects.find((p) => p.id === projectId)?.studio;
  return studio && typeof studio === "object" ? (studio as Studio) : null;
};

export const activeStudioRecord = (): Studio | null =>
  studioRecordOf(useAppStore.getState().activeProjectId);
