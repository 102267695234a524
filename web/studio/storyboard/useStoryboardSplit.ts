// Starting the episode's split: from the page's button or the studio's main action, through the
// ratio dialog where the project's ratio is not one a batch can use. While the page is up it
// also sets the studio's main and head buttons, and it repairs shots written by earlier
// versions once.
import { useCallback, useEffect, useState } from "react";
import { BATCH_RATIOS } from "../gen/StepDefaults";
import { useHeadCommands } from "../frame/studioCommands";
import { useStudioStore } from "../studioStore";
import { STORYBOARD_HEAD } from "./storyboardCommands";
import { pickTextModel, type TextModelEntry } from "../textModels";
import { repairedShots } from "./storyboardActions";
import { splitStoryboard } from "./storyboardSplit";
import { PAGE_TEXTS as T } from "./storyboardTexts";
import { record, toast, update } from "./pageStore";

export function useStoryboardSplit(
  episodeId: string | null | undefined,
  hasScript: boolean,
  hasStored: boolean,
) {
  const [ratioModel, setRatioModel] = useState<TextModelEntry | null>(null);
  const [castInferred, setCastInferred] = useState(false);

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
        void splitStoryboard(model, ratio, { episodeId, onCastInferred: setCastInferred });
      else setRatioModel(model);
    },
    [episodeId],
  );
  const splitFromButton = () => {
    const model = pickTextModel(record()?.featureModelPrefs?.storyboard);
    if (!model) return toast(T.noModel);
    startSplit(model);
  };
  const splitAtRatio = (ratio: string) => {
    const model = ratioModel;
    setRatioModel(null);
    if (model) void splitStoryboard(model, ratio, { episodeId, onCastInferred: setCastInferred });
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
    castInferred,
  };
}
