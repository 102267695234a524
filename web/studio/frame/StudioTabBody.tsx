import { useStudioStore } from "../studioStore";
import { FRAME_TEXTS as T } from "./frameTexts";
import { studioTabBody } from "./tabRegistry";
import { useActiveStudio } from "./useActiveStudio";

/** The shown tab's page; the script and storyboard pages work on the current episode. */
export function StudioTabBody({ phone = false }: { phone?: boolean }) {
  const studio = useActiveStudio();
  const tab = useStudioStore((s) => s.activeTab);
  const currentId = useStudioStore((s) => s.currentEpisodeId);
  const Body = studioTabBody(tab);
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
        {Body ? <Body episodeId={episode.id} /> : null}
      </div>
    );
  }
  return (
    <div className="studio-body" data-tab={tab}>
      {Body ? <Body /> : null}
    </div>
  );
}
