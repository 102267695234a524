// Starting the episode's split: from the page's button or the studio's main action, through the
// ratio dialog where the project's ratio is not one a batch can use. While the page is up it
// also sets the studio's main and head buttons, and it repairs shots written by earlier
// versions once.
import { useCallback, useEffect, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { BATCH_RATIOS } from "../gen/StepDefaults";
import { useHeadCommands } from "../frame/studioCommands";
import { useStudioStore } from "../studioStore";
import { STORYBOARD_HEAD } from "./storyboardCommands";
import { pickTextModel, type TextModelEntry } from "../textModels";
import { repairedShots } from "./storyboardActions";
import { splitStoryboard } from "./storyboardSplit";
import { PAGE_TEXTS as T } from "./storyboardTexts";
import { record, toast, update } from "./pageStore";

const splitKey = (projectId: string | null | undefined, episodeId: string | null | undefined) =>
  `${projectId ?? ""}\n${episodeId ?? ""}`;

export function useStoryboardSplit(
  episodeId: string | null | undefined,
  hasScript: boolean,
  hasStored: boolean,
) {
  const [ratioModel, setRatioModel] = useState<TextModelEntry | null>(null);
  // The split whose skeleton named nobody, by the project and episode it was for: its hint shows
  // on that episode's preview only, whichever page is up when it comes.
  const [castInferredAt, setCastInferredAt] = useState<string | null>(null);
  const projectId = useAppStore((s) => s.activeProjectId);
  const inferredFor = useCallback((forEpisode: string | null | undefined) => {
    const key = splitKey(useAppStore.getState().activeProjectId, forEpisode);
    return (on: boolean) => setCastInferredAt((cur) => (on ? key : cur === key ? null : cur));
  }, []);

  useEffect(() => {
    const s = record();
    const shots = s ? repairedShots(s) : null;
    if (shots) update(() => ({ shots }));
  }, []);

  const startSplit = useCallback(
    (model: TextModelEntry) => {
      const s = record();
      const ep = s?.episodes.find((e) => e.id === episodeId);
      if (!s || !ep?.script) return;
      const ratio = s.projectConfig.aspectRatio;
      if (BATCH_RATIOS.includes(ratio))
        void splitStoryboard(model, ratio, { episodeId, onCastInferred: inferredFor(episodeId) });
      else setRatioModel(model);
    },
    [episodeId, inferredFor],
  );
  const splitFromButton = () => {
    const model = pickTextModel(record()?.featureModelPrefs?.storyboard);
    if (!model) return toast(T.noModel);
    startSplit(model);
  };
  const splitAtRatio = (ratio: string) => {
    const model = ratioModel;
    setRatioModel(null);
    if (model)
      void splitStoryboard(model, ratio, { episodeId, onCastInferred: inferredFor(episodeId) });
  };

  useEffect(() => {
    const store = useStudioStore.getState();
    store.setMainAction(
      hasScript && hasStored
        ? {
            feature: "storyboard",
            label: T.mainAction,
            run: (m) => startSplit(m as TextModelEntry),
          }
        : null,
    );
  }, [hasScript, hasStored, startSplit]);
  useEffect(() => () => useStudioStore.getState().setMainAction(null), []);
  useHeadCommands(STORYBOARD_HEAD, hasStored ? {} : null, [hasStored]);

  return {
    splitFromButton,
    ratioOpen: ratioModel !== null,
    cancelRatio: () => setRatioModel(null),
    splitAtRatio,
    castInferred: castInferredAt !== null && castInferredAt === splitKey(projectId, episodeId),
  };
}
