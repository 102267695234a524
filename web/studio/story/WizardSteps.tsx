// The wizard's first four steps: the idea with the project's ratio, count and duration; the
// proposals for it; the setting and type; the generation mode.
import { useState } from "react";
import { DOC_EXTENSIONS } from "../../canvas/storage/docImport";
import type { Studio, StorySetting } from "../model/studioTypes";
import {
  clampCustomDuration,
  clampEpisodeCount,
  EPISODE_COUNT_MAX,
  type ParsedProposal,
} from "./storyRules";
import {
  ASPECT_CHOICES,
  CREATIVE_TYPES,
  DURATION_CHOICES,
  GEN_MODES,
  IDEA_LOADER_STEPS,
  SETTING_FIELDS,
  WIZARD_TEXTS as T,
} from "./storyTexts";
import { BrandLoader } from "./BrandLoader";
import { patchConfig, requestProposals, update } from "./wizardCommands";
import { REASON_TEXTS } from "../../frame/frameTexts";

export const EXT_LIST = DOC_EXTENSIONS.join(" / ");

/** The typed value is kept until the field is left, then clamped and stored. */
function CustomDuration({ value }: { value: number }) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <input
      aria-label={T.custom}
      className="wiz-num"
      type="number"
      min={15}
      max={600}
      step={15}
      value={typed ?? String(value)}
      onChange={(e) => setTyped(e.target.value)}
      onBlur={() => {
        if (typed !== null) patchConfig({ episodeDuration: clampCustomDuration(typed) });
        setTyped(null);
      }}
    />
  );
}

function EpisodeCount({ count }: { count: number }) {
  return (
    <>
      <label>{T.count}</label>
      <button
        type="button"
        className="wiz-chip"
        aria-label="−"
        disabled={count <= 1}
        title={count <= 1 ? T.countMin : undefined}
        onClick={() => patchConfig({ episodeCount: Math.max(1, count - 1) })}
      >
        −
      </button>
      <input
        aria-label={T.count}
        className="wiz-num"
        placeholder={T.countPlaceholder}
        value={count > 0 ? String(count) : ""}
        onChange={(e) => patchConfig({ episodeCount: clampEpisodeCount(e.target.value) })}
      />
      <button
        type="button"
        className="wiz-chip"
        aria-label="+"
        disabled={count >= EPISODE_COUNT_MAX}
        title={count >= EPISODE_COUNT_MAX ? T.countMax(EPISODE_COUNT_MAX) : undefined}
        onClick={() => patchConfig({ episodeCount: Math.min(EPISODE_COUNT_MAX, count + 1) })}
      >
        +
      </button>
    </>
  );
}

export function IdeaStep(props: {
  draft: string;
  studio: Studio;
  onEdit: (text: string) => void;
  onUpload: () => void;
}) {
  const cfg = props.studio.projectConfig;
  return (
    <div className="wiz-idea">
      <div className="wiz-idea-box">
        <textarea
          aria-label={T.ideaPlaceholder}
          placeholder={T.ideaPlaceholder}
          value={props.draft}
          onChange={(e) => props.onEdit(e.target.value)}
        />
        <button
          type="button"
          className="ui-btn wiz-upload"
          title={T.uploadTitle(EXT_LIST)}
          onClick={props.onUpload}
        >
          +
        </button>
      </div>
      <span className="wiz-supports">{T.supports(EXT_LIST)}</span>
      <div className="wiz-settings">
        <label>{T.aspect}</label>
        {ASPECT_CHOICES.map((r) => (
          <button
            key={r}
            type="button"
            className={`wiz-chip${cfg.aspectRatio === r ? " on" : ""}`}
            onClick={() => patchConfig({ aspectRatio: r })}
          >
            {r}
          </button>
        ))}
        <EpisodeCount count={cfg.episodeCount} />
        <label>{T.duration}</label>
        {DURATION_CHOICES.map((d) => (
          <button
            key={d.key}
            type="button"
            className={`wiz-chip${cfg.durationMode === d.key ? " on" : ""}`}
            onClick={() => patchConfig({ durationMode: d.key, episodeDuration: d.seconds })}
          >
            {d.label}
          </button>
        ))}
        <button
          type="button"
          className={`wiz-chip${cfg.durationMode === "custom" ? " on" : ""}`}
          onClick={() => patchConfig({ durationMode: "custom" })}
        >
          {T.custom}
        </button>
        {cfg.durationMode === "custom" ? (
          <CustomDuration value={cfg.episodeDuration || 90} />
        ) : null}
      </div>
    </div>
  );
}

function ProposalCard({ proposal: p, onPick }: { proposal: ParsedProposal; onPick: () => void }) {
  const s = p.setting;
  const settingLine = s ? [s.genre, s.region, s.era, s.people].filter(Boolean).join(" · ") : "";
  return (
    <div className="wiz-proposal">
      <h4>{p.title}</h4>
      <p>{p.synopsis}</p>
      {p.conflict ? (
        <div className="wiz-row">
          <b>{T.conflict}</b> {p.conflict}
        </div>
      ) : null}
      {p.hook ? (
        <div className="wiz-row">
          <b>{T.hook}</b> {p.hook}
        </div>
      ) : null}
      <div className="wiz-row">
        <b>{T.setting}</b> {settingLine || T.settingLater}
      </div>
      <button type="button" className="ui-btn ui-btn-primary" onClick={onPick}>
        {T.pick}
      </button>
    </div>
  );
}

/** The proposals for the idea; a full text offers them only when asked. */
export function ProposalsStep(props: {
  proposals: ParsedProposal[];
  fullText: boolean;
  wantProposals: boolean;
  onWantProposals: () => void;
  ideaRunning: boolean;
  anyCall: boolean;
  onPick: (p: ParsedProposal) => void;
}) {
  const { proposals, fullText, ideaRunning } = props;
  if (fullText && !props.wantProposals) {
    return (
      <div className="wiz-proposals">
        <div className="wiz-hint">
          {T.fullTextHint}
          <button
            type="button"
            className="ui-btn"
            onClick={() => {
              props.onWantProposals();
              requestProposals();
            }}
          >
            {T.stillPropose}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="wiz-proposals">
      <div className="wiz-title-row">
        <h3>{T.pickTitle}</h3>
        <button
          type="button"
          className="ui-btn"
          disabled={ideaRunning}
          title={ideaRunning ? REASON_TEXTS.aiBusy : undefined}
          onClick={requestProposals}
        >
          {ideaRunning ? T.generating : T.again}
        </button>
      </div>
      {ideaRunning && proposals.length === 0 ? (
        <BrandLoader steps={IDEA_LOADER_STEPS} tip={T.loaderTip} />
      ) : null}
      {proposals.map((p, i) => (
        <ProposalCard key={i} proposal={p} onPick={() => props.onPick(p)} />
      ))}
      {!props.anyCall && proposals.length === 0 && !fullText ? (
        <div className="wiz-hint">{T.proposeHint}</div>
      ) : null}
    </div>
  );
}

export function TypeStep({ studio }: { studio: Studio }) {
  const card = studio.setting;
  const edit = (key: keyof StorySetting, value: string) =>
    update((s) => {
      const base: StorySetting = {
        genre: "",
        region: "",
        era: "",
        people: "",
        language: "",
        visual: "",
        ...(s.setting ?? {}),
      };
      return { setting: { ...base, [key]: value } };
    });
  return (
    <div>
      <h3>{T.settingTitle}</h3>
      <div className="wiz-setting">
        {SETTING_FIELDS.map((f) => (
          <label key={f.key}>
            {f.label}
            <input
              aria-label={f.label}
              placeholder={f.placeholder}
              value={card?.[f.key] ?? ""}
              onChange={(e) => edit(f.key, e.target.value)}
            />
          </label>
        ))}
      </div>
      <h3>{T.typeTitle}</h3>
      <div className="wiz-cards">
        {CREATIVE_TYPES.map((t) => (
          <button
            key={t.value}
            type="button"
            className={`wiz-card${studio.projectConfig.creative_type === t.value ? " on" : ""}`}
            onClick={() => patchConfig({ creative_type: t.value })}
          >
            <b>
              {t.title}
              {studio.projectConfig.creative_type === t.value ? " ✓" : ""}
            </b>
            <span>{t.description}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

export function ModeStep({ mode }: { mode: Studio["projectConfig"]["gen_mode"] }) {
  return (
    <div>
      <h3>{T.modeTitle}</h3>
      <div className="wiz-cards">
        {GEN_MODES.map((m) => (
          <button
            key={m.value}
            type="button"
            className={`wiz-card${mode === m.value ? " on" : ""}`}
            onClick={() => patchConfig({ gen_mode: m.value })}
          >
            <b>
              {m.title}
              {mode === m.value ? " ✓" : ""}
            </b>
            <span>{m.description}</span>
          </button>
        ))}
      </div>
      <div className="wiz-warn">
        <b>!</b> {T.modeWarn}
      </div>
    </div>
  );
}
