// The storyboard page's reach into the main store: its commands read the record afresh when they
// run, never a copy taken at render, since a reply or an undo may have changed it since.
import { useAppStore } from "../../canvas/model/appStore";
import { activeStudioRecord } from "../model/openStudio";
import type { Shot, Studio } from "../model/studioTypes";

export const app = () => useAppStore.getState();
export const toast = (text: string) => app().showToast(text);
export const update = (fn: (s: Studio) => Partial<Studio>) => app().updateStudio(fn);

/** The active project's studio record as it is now. */
export const record = (): Studio | null => activeStudioRecord();

/** Changes one shot by id, from the shot and the record as they are when the change lands. */
export const patchShot = (id: string, fn: (shot: Shot, s: Studio) => Partial<Shot>) =>
  update((s) => ({ shots: s.shots.map((x) => (x.id === id ? { ...x, ...fn(x, s) } : x)) }));
