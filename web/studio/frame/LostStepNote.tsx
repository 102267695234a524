// A studio step whose answer was lost when the program was closed under it is named on the
// step's own page, not only in the toast of the next start, and stays named until the user
// runs it again or says it is seen.
import { useSyncExternalStore } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { dismissLostStep, lostSteps, subscribeLostSteps } from "../../frame/paidCalls";
import { needsProfile } from "../story/storyRules";
import { OUTLINE_TEXTS, SCRIPT_PAGE_TEXTS } from "../story/storyTexts";
import { PAGE_TEXTS as BOARD_TEXTS } from "../storyboard/storyboardTexts";
import type { Episode, Studio } from "../model/studioTypes";
import { FRAME_TEXTS as T } from "./frameTexts";
import { useActiveStudio } from "./useActiveStudio";

/** Per page, the steps it runs and the button that runs each again. */
const PAGE_STEPS: Record<
  string,
  (episode: Episode | null, studio: Studio) => Record<string, string>
> = {
  // the profile fill runs again from the outline's batch, whose button counts the characters it
  // would fill: those still wanting a profile, all ticked when it opens
  outline: (_episode, studio) => {
    const wanting = studio.assets.characters.filter((c) => c.name.trim() && needsProfile(c));
    return {
      characters: wanting.length
        ? OUTLINE_TEXTS.batchConfirm(wanting.length)
        : OUTLINE_TEXTS.genChar,
    };
  },
  script: (episode) => ({
    script: episode?.script ? SCRIPT_PAGE_TEXTS.regenerate : SCRIPT_PAGE_TEXTS.generate,
    extract_scenes: SCRIPT_PAGE_TEXTS.nextAssets,
  }),
  // an episode with shots offers the split again at the head, one without on the page itself
  storyboard: (episode, studio) => {
    const hasShots = !!episode && studio.shots.some((s) => s.episodeId === episode.id);
    const split = hasShots ? BOARD_TEXTS.mainAction : BOARD_TEXTS.startSplit;
    return { storyboard: split, storyboard_s1: split, storyboard_s2: split, storyboard_s3: split };
  },
};

export function LostStepNote({ tab, episode }: { tab: string; episode: Episode | null }) {
  const projectId = useAppStore((s) => s.activeProjectId);
  const studio = useActiveStudio();
  const all = useSyncExternalStore(subscribeLostSteps, lostSteps);
  const actions = PAGE_STEPS[tab]?.(episode, studio) ?? null;
  const episodeId = episode?.id ?? null;
  if (!projectId || !actions) return null;
  const mine = all.filter(
    (s) =>
      s.projectId === projectId &&
      s.feature in actions &&
      // a loss of another episode waits for that episode's page
      (!s.episodeId || !episodeId || s.episodeId === episodeId),
  );
  if (mine.length === 0) return null;
  return (
    <>
      {mine.map((s) => (
        <div className="wiz-hint lost-step" role="alert" key={`${s.feature}:${s.episodeId ?? ""}`}>
          {T.lostStep(s.label, actions[s.feature])}{" "}
          <button
            type="button"
            className="ui-btn"
            onClick={() => dismissLostStep(projectId, s.feature, s.episodeId)}
          >
            {T.lostStepSeen}
          </button>
        </div>
      ))}
    </>
  );
}
