import { useMemo } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { normalizeStudio } from "../model/studioRecord";
import type { Studio } from "../model/studioTypes";

/**
 * The active project's studio record as the screens read it: repaired, so that whatever a page
 * wrote into memory renders (the repair keeps a record it already gave back as it is).
 */
export function useActiveStudio(): Studio {
  const raw = useAppStore((s) => s.projects.find((p) => p.id === s.activeProjectId)?.studio);
  return useMemo(() => normalizeStudio(raw, { keepRuns: true }), [raw]);
}
