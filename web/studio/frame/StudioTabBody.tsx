import { InputLock } from "../../frame/shells/InputLock";
import { useStudioStore } from "../studioStore";
import { FRAME_TEXTS as T } from "./frameTexts";
import { LostStepNote } from "./LostStepNote";
import { studioTabBody } from "./tabRegistry";
import { useActiveStudio } from "./useActiveStudio";
import { useStudioLock } from "./viewOnly";

/**
 * The shown tab's page; the script and storyboard pages work on the current episode. Nothing on
 * it takes input in a version opened only to look at.
 */
export function StudioTabBody({ phone = false }: { phone?: boolean }) {
  const studio = useActiveStudio();
  const tab = useStudioStore((s) => s.activeTab);
  const currentId = useStudioStore((s) => s.currentEpisodeId);
  const Body = studioTabBody(tab);
  const lock = useStudioLock();
  if (tab === "script" || tab === "storyboard") {
    const episode = studio.episodes.find((e) => e.id === currentId);
    if (!episode)
      return (
        <div className="studio-body studio-empty" data-tab={tab}>
          <div>{phone ? T.pickEpisodePhone : T.pickEpisode}</div>
          <div className="studio-hint">{T.byEpisode}</div>
        </div>
      );
    return (
      <div className="studio-body" data-tab={tab}>
        <LostStepNote tab={tab} episode={episode} />
        <InputLock reason={lock}>{Body ? <Body episodeId={episode.id} /> : null}</InputLock>
      </div>
    );
  }
  return (
    <div className="studio-body" data-tab={tab}>
      <LostStepNote tab={tab} episode={null} />
      <InputLock reason={lock}>{Body ? <Body /> : null}</InputLock>
    </div>
  );
}
