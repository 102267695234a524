// Whether the active project's voice model designs voices, re-read when its voice model changes.
import { useMemo } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { normalizeStudio } from "../model/studioRecord";
import { voiceDesignAvailable } from "./assetGeneration";

export function useVoiceDesignAvailable(): boolean {
  const audioModelId = useAppStore((s) => {
    const studio = s.projects.find((p) => p.id === s.activeProjectId)?.studio;
    return normalizeStudio(studio, { keepRuns: true }).projectConfig.audioModelId;
  });
  return useMemo(
    () => voiceDesignAvailable({ projectConfig: { audioModelId } } as never),
    [audioModelId],
  );
}
