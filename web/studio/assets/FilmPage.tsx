// The film tab: the current episode's shots with their pictures, videos and line audio, the
// statistics, the shot list copied as text, and the progress of every episode.
import { useState } from "react";
import { commandView, shownCommands } from "../../frame/commandRow";
import { useResolvedSrc } from "../../canvas/storage/useResolvedSrc";
import { CommandButton } from "../frame/CommandButton";
import { useActiveStudio } from "../frame/useActiveStudio";
import { shotNumber } from "../model/studioText";
import { useStudioStore } from "../studioStore";
import {
  episodeProgress,
  episodeShots,
  filmMetaLine,
  filmStats,
  filmTip,
  shotLines,
  shotResult,
  shotVideo,
  type ShotResultKind,
} from "./libraryRules";
import { CLOSE_REVIEW, FILM_HEAD, type FilmContext } from "./filmCommands";
import { FILM_TEXTS as F } from "./libraryTexts";
import "./library.css";

// A result's tag by where it is: in the project folder, still on the provider's address, none.
const TAGS: {
  kind: ShotResultKind;
  labels: Record<"stored" | "unstored" | "none", string | null>;
}[] = [
  { kind: "frame", labels: { stored: F.hasFrame, unstored: F.frameUnstored, none: F.noFrame } },
  {
    kind: "video",
    labels: { stored: F.hasVideo, unstored: F.videoUnstored, none: F.noVideoTag },
  },
  { kind: "audio", labels: { stored: F.voicedTag, unstored: F.voiceUnstored, none: null } },
];

function FilmMedia({ rel }: { rel: string | null | undefined }) {
  const url = useResolvedSrc(rel || "");
  if (!rel || !url) return <div className="film-media film-media-empty">{F.noVideo}</div>;
  return <video className="film-media" src={url} controls preload="metadata" />;
}

export function FilmPage() {
  const studio = useActiveStudio();
  const episodeId = useStudioStore((s) => s.currentEpisodeId);
  const [review, setReview] = useState(false);
  const episode = studio.episodes.find((e) => e.id === episodeId);
  if (!episode)
    return (
      <div className="studio-empty film-page">
        <div>{F.pickEpisode}</div>
        <div className="studio-hint">{F.byEpisode}</div>
      </div>
    );
  const shots = episodeShots(studio, episode.id);
  const stats = filmStats(shots);
  const tip = filmTip(stats);
  const ctx: FilmContext = { episode, shots, review, setReview };
  return (
    <div className="film-page">
      <div className="film-head">
        <h2>{F.head(episode.index)}</h2>
        {shownCommands(FILM_HEAD, ctx).map((view) => (
          <CommandButton key={view.id} view={view} className="ui-btn" />
        ))}
      </div>
      <div className="film-meta">{stats.count ? filmMetaLine(stats) : F.noShots}</div>
      {tip ? <div className="film-tip">{tip}</div> : null}
      <div className="film-rows">
        {shots.map((s) => (
          <div className="film-row" key={s.id} data-shot={shotNumber(s.index)}>
            <div className="film-no">
              <b>{shotNumber(s.index)}</b>
              <span>{s.duration}s</span>
            </div>
            <FilmMedia rel={shotVideo(s)} />
            <div className="film-text">{shotLines(s) || s.description || F.noLine}</div>
            <div className="film-tags">
              <span className="lib-tag">{s.shotType || F.defaultShotType}</span>
              {TAGS.map(({ kind, labels }) => {
                const state = shotResult(s, kind);
                const label = labels[state];
                if (!label) return null;
                return (
                  <span key={kind} className={`lib-tag ${state === "stored" ? "ok" : "warn"}`}>
                    {label}
                  </span>
                );
              })}
            </div>
          </div>
        ))}
      </div>
      {review ? (
        <aside className="film-review">
          <div className="film-review-head">
            <b>{F.progress}</b>
            <CommandButton view={commandView(CLOSE_REVIEW, ctx)} className="ui-btn" />
          </div>
          {studio.episodes.length === 0 ? <div className="studio-hint">{F.noEpisodes}</div> : null}
          {episodeProgress(studio).map((p) => (
            <div className="film-progress" key={p.episode.id}>
              <span title={p.episode.title}>{p.label}</span>
              <span>{p.counts}</span>
              <span className={`lib-tag ${p.final ? "ok" : "warn"}`}>
                {p.final ? F.final : F.notFinal}
              </span>
            </div>
          ))}
          <b>{F.reviewHead}</b>
          <div className="studio-hint">{F.reviewNote}</div>
        </aside>
      ) : null}
    </div>
  );
}
