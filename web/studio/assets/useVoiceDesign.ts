// Whether the active project's voice model designs voices, re-read when its voice model changes.
import { useMemo } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { openStudioValue } from "../model/openStudio";
import { normalizeStudio } from "../model/studioRecord";
import { voiceDesignAvailable } from "./assetGeneration";

export function useVoiceDesignAvailable(): boolean {
  const audioModelId = useAppStore((s) => {
    return normalizeStudio(openStudioValue(s), { keepRuns: true }).projectConfig.audioModelId;
  });
  return useMemo(
    () => voiceDesignAvailable({ projectConfig: { audioModelId } } as never),
    [audioModelId],
  );
}
