import { useMemo } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { openStudioValue } from "../model/openStudio";
import { normalizeStudio } from "../model/studioRecord";
import type { Studio } from "../model/studioTypes";

/**
 * The active project's studio record as the screens read it: repaired, so that whatever a page
 * wrote into memory renders (the repair keeps a record it already gave back as it is).
 */
export function useActiveStudio(): Studio {
  const raw = useAppStore(openStudioValue);
  return useMemo(() => normalizeStudio(raw, { keepRuns: true }), [raw]);
}
