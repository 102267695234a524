import { useAppStore } from "../../canvas/model/appStore";
import { commandView, type CommandRow } from "../../frame/commandRow";
import { newEpisode } from "../model/studioMakers";
import type { Episode } from "../model/studioTypes";
import { useStudioStore, type AiCall } from "../studioStore";
import { CommandButton } from "./CommandButton";
import { FRAME_TEXTS as T } from "./frameTexts";
import { useActiveStudio } from "./useActiveStudio";
import { useStudioLock } from "./viewOnly";

// A call of a step's feature, its staged parts included.
const callOf = (call: AiCall | null, step: string) =>
  !!call && (call.feature === step || call.feature.startsWith(`${step}_s`));

interface ListContext {
  lock: string | null;
  add: () => void;
}

// Adding an episode writes the story: a version opened to look at refuses it and says why.
const ADD_EPISODE: CommandRow<ListContext> = {
  id: "add-episode",
  label: () => T.addEpisode,
  when: (c) => !c.lock,
  reason: (c) => c.lock ?? undefined,
  run: (c) => c.add(),
};

/** The episodes of the project on the left: their step dots, the current one, and a new one. */
export function EpisodeList() {
  const studio = useActiveStudio();
  const currentId = useStudioStore((s) => s.currentEpisodeId);
  const aiCall = useStudioStore((s) => s.aiCall);
  const setCurrent = useStudioStore((s) => s.setCurrentEpisode);
  const lock = useStudioLock();
  const episodes = studio.episodes;
  const shotsOf = (id: string) => studio.shots.filter((s) => s.episodeId === id).length;
  const add = () => {
    const episode = newEpisode(episodes.length + 1);
    useAppStore.getState().updateStudio((s) => ({ episodes: [...s.episodes, episode] }));
    setCurrent(episode.id);
  };
  const dot = (e: Episode, step: "outline" | "script" | "storyboard") => {
    const filled =
      step === "outline"
        ? e.synopsis !== ""
        : step === "script"
          ? e.script !== ""
          : shotsOf(e.id) > 0;
    const working = !filled && callOf(aiCall, step) && (step === "outline" || e.id === currentId);
    const state = filled ? "filled" : working ? "working" : "empty";
    return (
      <span
        key={step}
        className={`studio-ep-dot ${state}`}
        data-step={step}
        data-state={state}
        title={T.dots[step]}
      />
    );
  };
  return (
    <div className="studio-episodes">
      <div className="studio-episodes-head">
        {T.episodes}
        {episodes.length > 0 ? <span className="studio-count">{episodes.length}</span> : null}
      </div>
      {episodes.length === 0 ? (
        <div className="studio-empty">
          <div>{T.noEpisodes}</div>
          <div className="studio-hint">{T.planFirst}</div>
        </div>
      ) : (
        <ul className="studio-ep-list">
          {episodes.map((e) => (
            <li key={e.id}>
              <button
                type="button"
                className={e.id === currentId ? "studio-ep on" : "studio-ep"}
                title={T.episodeTip(e.index, e.title)}
                onClick={() => setCurrent(e.id)}
              >
                <span className="studio-ep-no">{String(e.index).padStart(2, "0")}</span>
                <span className="studio-ep-title">{e.title}</span>
                <span className="studio-ep-dots">
                  {(["outline", "script", "storyboard"] as const).map((s) => dot(e, s))}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <CommandButton
        view={commandView(ADD_EPISODE, { lock, add })}
        className="studio-btn studio-ep-add"
      />
    </div>
  );
}
