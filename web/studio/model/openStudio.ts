// The open project's studio record as the main store holds it at this moment: the one lookup the
// studio's pages and commands read afresh each time they act, never a copy kept from earlier.
import { useAppStore } from "../../canvas/model/appStore";
import type { Studio } from "./studioTypes";

export const activeStudioRecord = (): Studio | null => {
  const s = useAppStore.getState();
  return (s.projects.find((p) => p.id === s.activeProjectId)?.studio as Studio | undefined) ?? null;
};
