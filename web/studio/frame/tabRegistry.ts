// The bodies of the studio's tabs, registered by the steps that own them; a tab without one
// shows an empty body.
import type { ComponentType } from "react";

export interface StudioTabBodyProps {
  /** The current episode, on the script and storyboard tabs. */
  episodeId?: string;
}

const bodies = new Map<string, ComponentType<StudioTabBodyProps>>();

export function registerStudioTab(
  tab: string,
  body: ComponentType<StudioTabBodyProps>,
): () => void {
  bodies.set(tab, body);
  return () => {
    if (bodies.get(tab) === body) bodies.delete(tab);
  };
}

export const studioTabBody = (tab: string) => bodies.get(tab) ?? null;
