// The wizard's last step: the visual style, the recommended one first, and the cinematography
// profile, each list with its search; and the question a new style asks of the characters.
import { useMemo, useState, type ReactNode } from "react";
import { Modal } from "../../frame/shells/Modal";
import { stylePresetThumbnail } from "../gen/styleLookups";
import type { Studio } from "../model/studioTypes";
import {
  CINE_PROFILES,
  STYLE_PRESETS,
  type CineProfile,
  type StylePreset,
} from "../model/visualStyles";
import { matchesSearch, recommendStyle } from "./storyRules";
import { WIZARD_TEXTS as T } from "./storyTexts";
import { patchConfig, type Rebuild } from "./wizardCommands";

/** A card of a pick list: its cover, a tick while picked, and its name under it. */
function PickCard(props: {
  selected: boolean;
  title: string;
  cover: ReactNode;
  name: ReactNode;
  onPick: () => void;
}) {
  return (
    <button
      type="button"
      className={`wiz-style${props.selected ? " on" : ""}`}
      title={props.title}
      onClick={props.onPick}
    >
      <span className="wiz-cover">{props.cover}</span>
      {props.selected ? <span className="wiz-check">✓</span> : null}
      <span className="wiz-name">{props.name}</span>
    </button>
  );
}

function StyleCard(props: {
  style: StylePreset;
  selected: boolean;
  recommended: boolean;
  onPick: () => void;
}) {
  const { style } = props;
  const thumb = stylePresetThumbnail(style);
  // A picture that does not load (the maker's site out of reach, the studio offline) shows the
  // name, as a preset without one does, rather than a broken image.
  const [failed, setFailed] = useState<string | null>(null);
  const shown = thumb && failed !== thumb ? thumb : "";
  return (
    <PickCard
      selected={props.selected}
      title={style.description || style.name}
      onPick={props.onPick}
      cover={shown ? <img src={shown} alt="" onError={() => setFailed(shown)} /> : style.name}
      name={
        <>
          {props.recommended ? "★" : ""}
          {style.name}
        </>
      }
    />
  );
}

function CinematographyCard(props: {
  profile: CineProfile;
  selected: boolean;
  onPick: () => void;
}) {
  const { profile } = props;
  return (
    <PickCard
      selected={props.selected}
      title={profile.description || profile.name}
      onPick={props.onPick}
      cover={
        <>
          {profile.emoji} {profile.name}
        </>
      }
      name={profile.name}
    />
  );
}

export function StyleStep(props: {
  studio: Studio;
  loggedIn: boolean;
  styleSearch: string;
  setStyleSearch: (v: string) => void;
  cineSearch: string;
  setCineSearch: (v: string) => void;
  onPickStyle: (p: StylePreset) => void;
}) {
  const { studio } = props;
  const cfg = studio.projectConfig;
  const recommended = useMemo(() => recommendStyle(studio.proposal), [studio.proposal]);
  const styles = useMemo(() => {
    const ordered = recommended
      ? [recommended, ...STYLE_PRESETS.filter((p) => p !== recommended)]
      : STYLE_PRESETS;
    return ordered.filter((p) => matchesSearch(props.styleSearch, p.name, p.description));
  }, [recommended, props.styleSearch]);
  const cines = CINE_PROFILES.filter((p) => matchesSearch(props.cineSearch, p.name, p.description));
  return (
    <div>
      <h3>
        {T.styleTitle}
        {T.styleCount(STYLE_PRESETS.length)}
      </h3>
      <input
        aria-label={T.styleSearch}
        placeholder={T.styleSearch}
        value={props.styleSearch}
        onChange={(e) => props.setStyleSearch(e.target.value)}
      />
      {!props.loggedIn ? <div className="wiz-hint">{T.loginToPick}</div> : null}
      {props.loggedIn && STYLE_PRESETS.length === 0 ? (
        <div className="wiz-hint">{T.noStyles}</div>
      ) : null}
      <div className="wiz-styles">
        {styles.map((p) => (
          <StyleCard
            key={p.id}
            style={p}
            selected={cfg.visualStyleId === p.id}
            recommended={p === recommended}
            onPick={() => props.onPickStyle(p)}
          />
        ))}
      </div>
      {styles.length === 0 ? (
        <div className="wiz-hint">{T.noStyleMatch(props.styleSearch)}</div>
      ) : null}
      <h3>{T.cineTitle}</h3>
      <input
        aria-label={T.cineSearch}
        placeholder={T.cineSearch}
        value={props.cineSearch}
        onChange={(e) => props.setCineSearch(e.target.value)}
      />
      <div className="wiz-styles">
        {cines.map((p) => (
          <CinematographyCard
            key={p.id}
            profile={p}
            selected={cfg.cinematographyProfileId === p.id}
            onPick={() =>
              patchConfig({
                cinematographyProfileId: cfg.cinematographyProfileId === p.id ? null : p.id,
              })
            }
          />
        ))}
      </div>
      {cines.length === 0 ? (
        <div className="wiz-hint">{T.noCineMatch(props.cineSearch)}</div>
      ) : null}
    </div>
  );
}

/** Whether the characters' main prompts follow a new style: keep hand-written ones, all, none. */
export function StyleChangeDialog(props: {
  style: StylePreset;
  onCancel: () => void;
  onChoose: (choice: Rebuild) => void;
}) {
  return (
    <Modal
      width={460}
      title={T.styleDialogTitle(props.style.name)}
      onClose={props.onCancel}
      footer={
        <button type="button" className="ui-btn" onClick={props.onCancel}>
          {T.cancel}
        </button>
      }
    >
      <p>{T.styleDialogText}</p>
      <div className="wiz-choices">
        {(["keep", "all", "none"] as const).map((choice) => (
          <button
            key={choice}
            type="button"
            className={`ui-btn${choice === "keep" ? " ui-btn-primary" : ""}`}
            onClick={() => props.onChoose(choice)}
          >
            {T[choice]}
          </button>
        ))}
      </div>
    </Modal>
  );
}
