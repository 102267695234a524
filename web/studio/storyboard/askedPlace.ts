// Where a piece of the storyboard's work that ends later was asked: the project and episode its
// answer belongs to, and its word, which names them once the user is on another.
import type { Studio } from "../model/studioTypes";
import { useStudioStore } from "../studioStore";
import { app, toast } from "./pageStore";
import { placeText } from "./storyboardTexts";

export interface AskedPlace {
  projectId: string;
  projectName: string;
  episodeId: string;
  episodeIndex: number;
}

/** The open project's episode, as the place an answer comes back to; null without either. */
export function openPlace(episodeId: string | null | undefined): AskedPlace | null {
  const project = app().getActiveProject();
  const studio = project?.studio as Studio | undefined;
  const episode = studio?.episodes?.find((e) => e.id === episodeId);
  if (!project || !episode) return null;
  return {
    projectId: project.id,
    projectName: project.name,
    episodeId: episode.id,
    episodeIndex: episode.index,
  };
}

/** Says the text, naming the project and episode it is about when the user is on another. */
export function tellAt(where: AskedPlace | null, text: string): void {
  const shownProject = app().activeProjectId;
  const shownEpisode = useStudioStore.getState().currentEpisodeId;
  if (!where || (shownProject === where.projectId && shownEpisode === where.episodeId))
    return toast(text);
  const project = shownProject === where.projectId ? null : where.projectName;
  toast(placeText(project, where.episodeIndex, text));
}
