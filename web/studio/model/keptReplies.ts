// The story answers that wait in the project's record until their page takes them: the idea's
// proposals, the outline, the episode plan and the extractions of the script and the library. The call writes its answer here for the project
// that asked, whatever page or project is shown when it ends; the page takes it when it is
// opened and removes it.
import { activeStudioRecord, openStudioValue } from "./openStudio";
import { useAppStore } from "../../canvas/model/appStore";
import { viewingOnly } from "../../canvas/model/canvasChange";
import { KEPT_REPLY_FEATURES, type KeptReplyFeature, type Studio } from "./studioTypes";

export const isKeptReplyFeature = (feature: string): feature is KeptReplyFeature =>
  (KEPT_REPLY_FEATURES as readonly string[]).includes(feature);

/** Writes `text` as the answer of `feature` waiting in the record of `projectId`. */
export function keepReply(projectId: string, feature: KeptReplyFeature, text: string): void {
  const s = useAppStore.getState();
  if (!s.projects.some((p) => p.id === projectId && p.studio)) return;
  s.updateStudioOf(projectId, (studio) => ({
    keptReplies: { ...studio.keptReplies, [feature]: text },
  }));
}

/** The record without the kept answer of `feature` (the same object when there is none). */
function withoutReply(studio: Studio, feature: KeptReplyFeature): Partial<Studio> {
  const rest = { ...studio.keptReplies };
  delete rest[feature];
  return { keptReplies: Object.keys(rest).length > 0 ? rest : undefined };
}

/** The open project's kept answer of `feature` is taken or dropped. */
export function dropKeptReply(feature: KeptReplyFeature): void {
  if (activeStudioRecord()?.keptReplies?.[feature] === undefined) return;
  useAppStore.getState().updateStudio((cur) => withoutReply(cur, feature));
}

/**
 * The open project's kept answer of `feature`, for its page to take; null when there is none, or
 * in a version opened only to look at (it is not taken there).
 */
export function useKeptReply(feature: KeptReplyFeature): string | null {
  return useAppStore((s) => {
    if (viewingOnly(s)) return null;
    const studio = openStudioValue(s);
    const kept = studio?.keptReplies?.[feature];
    return typeof kept === "string" && kept !== "" ? kept : null;
  });
}
