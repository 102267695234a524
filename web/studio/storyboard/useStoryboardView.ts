// What the storyboard page draws for one episode: its stored shots, or the split's preview
// while one waits to be taken, and the settings every card reads.
import { useMemo, useRef } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { shownProjectDir } from "../../canvas/model/canvasChange";
import { selectFlow, stepFields } from "../ai/studioFlow";
import { useActiveStudio } from "../frame/useActiveStudio";
import { useStudioStore, type AiResult } from "../studioStore";
import { storedRow, type ShotRow } from "./shotRow";
import { shotDurationRange } from "./shotRules";
import { videoModelFirstLast } from "./shotRefs";
import { episodeShots } from "./storyboardActions";
import { parseShots, type ParsedShot } from "./storyboardSplit";

/** The value given before while this one is the same, so that memoised cards keep their props. */
function useSame<T>(value: T): T {
  const kept = useRef<{ value: T; key: string } | null>(null);
  const key = JSON.stringify(value);
  if (!kept.current || kept.current.key !== key) kept.current = { value, key };
  return kept.current.value;
}

/** The preview of this episode: one made for another episode shows only on that one's page. */
function readPreview(result: AiResult | null, episodeId: string | null | undefined) {
  if (!result || result.feature !== "storyboard") return { rows: null, failed: false };
  if (result.episodeId && result.episodeId !== episodeId) return { rows: null, failed: false };
  try {
    return { rows: parseShots(result.text), failed: false };
  } catch {
    return { rows: null, failed: true };
  }
}

const previewRows = new WeakMap<ParsedShot[], ShotRow[]>();
function rowsOfPreview(list: ParsedShot[]): ShotRow[] {
  const hit = previewRows.get(list);
  if (hit) return hit;
  const rows = list.map((s) => ({ ...s, shot: null }));
  previewRows.set(list, rows);
  return rows;
}

export function useStoryboardView(episodeId: string | null | undefined) {
  const studio = useActiveStudio();
  // thumbnails only: a version opened to look at shows its project's pictures
  const projectDir = useAppStore((s) => shownProjectDir(s) ?? null);
  const flow = useStudioStore(selectFlow);
  const aiCall = useStudioStore((s) => s.aiCall);
  const aiResult = useStudioStore((s) => s.aiResult);
  const episode = studio.episodes.find((e) => e.id === episodeId) ?? null;
  // The repaired assets keep their identity while other parts of the record change, and the
  // settings are kept while their values are, so the cards see the same props and stay as they are.
  const range = useSame(useMemo(() => shotDurationRange(studio, flow), [studio, flow]));
  const fields = useSame(
    useMemo(
      () =>
        stepFields("storyboard", flow)
          .filter((f) => typeof f?.key === "string" && f.key)
          .map((f) => ({ key: String(f.key), label: String(f.label ?? f.key) })),
      [flow],
    ),
  );
  const firstLast = useMemo(() => videoModelFirstLast(studio, {}, null, flow), [studio, flow]);
  // the preview kept in the record outlives the page, a close and a restart
  const kept = episode?.shotsReply;
  const shown = useMemo<AiResult | null>(() => {
    const fresh =
      aiResult?.feature === "storyboard" &&
      (!aiResult.episodeId || aiResult.episodeId === episodeId);
    if (fresh || !kept) return aiResult;
    return { feature: "storyboard", text: kept, projectId: null, episodeId: episodeId ?? null };
  }, [aiResult, kept, episodeId]);
  const preview = useMemo(() => readPreview(shown, episodeId), [shown, episodeId]);
  const stored = useMemo(
    () => (episode ? episodeShots(studio, episode.id) : []),
    [studio, episode],
  );
  const rows: ShotRow[] = preview.rows ? rowsOfPreview(preview.rows) : stored.map(storedRow);
  return {
    studio,
    projectDir,
    aiCall: !!aiCall,
    episode,
    range,
    fields,
    firstLast,
    preview,
    stored,
    rows,
    refMode: studio.projectConfig.gen_mode === "ref",
  };
}
