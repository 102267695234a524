// The creative tab: idea, proposals, setting and type, generation mode, style and cinematography,
// then the hand-over to the outline.
import { useEffect, useMemo, useState } from "react";
import { open as openFileDialog } from "../../bridge/dialog";
import { useAppStore } from "../../canvas/model/appStore";
import { DOC_EXTENSIONS, readDocText } from "../../canvas/storage/docImport";
import { isDesktopShell } from "../../canvas/storage/modeFlags";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { Modal } from "../../frame/shells/Modal";
import { runStudioFeature } from "../ai/studioAi";
import { useActiveStudio } from "../frame/useActiveStudio";
import { slotDefaultSkillIds, renderSlotPrompt, stylePresetThumbnail } from "../gen/styleLookups";
import { appendPromptHistory, type Studio, type StorySetting } from "../model/studioRecord";
import {
  CINE_PROFILES,
  STYLE_PRESETS,
  type CineProfile,
  type StylePreset,
} from "../model/visualStyles";
import { useStudioStore } from "../studioStore";
import { listStudioTextModels, pickTextModel } from "../textModels";
import {
  clampCustomDuration,
  clampEpisodeCount,
  EPISODE_COUNT_MAX,
  matchesSearch,
  parseProposals,
  recommendStyle,
  submittedSource,
  type ParsedProposal,
} from "./storyRules";
import {
  ASPECT_CHOICES,
  CREATIVE_TYPES,
  DURATION_CHOICES,
  FULL_TEXT_SOURCES,
  GEN_MODES,
  IDEA_LOADER_STEPS,
  IDEA_STEPS,
  SETTING_FIELDS,
  WIZARD_STEPS,
  WIZARD_TEXTS as T,
} from "./storyTexts";
import { BrandLoader } from "./BrandLoader";
import { ReasonButton } from "../../frame/ReasonButton";
import "./story.css";

const EXT_LIST = DOC_EXTENSIONS.join(" / ");
/** Why a step's main button cannot be pressed, by step (the same conditions as `canGoOn`). */
const STEP_BLOCKED = [T.ideaEmpty, T.pickFirst, "", "", T.countTip];
const toast = (text: string) => useAppStore.getState().showToast(text);
const activeStudio = (): Studio | null => {
  const s = useAppStore.getState();
  return (s.projects.find((p) => p.id === s.activeProjectId)?.studio as Studio) ?? null;
};
const update = (fn: (s: Studio) => Partial<Studio>) => useAppStore.getState().updateStudio(fn);
const patchConfig = (patch: Partial<Studio["projectConfig"]>) =>
  update((s) => ({ projectConfig: { ...s.projectConfig, ...patch } }));

function askLogin(): boolean {
  if (useAccountStore.getState().loggedIn) return true;
  toast(T.needLogin);
  useAccountStore.getState().openDialog("login");
  return false;
}

function runIdea(model: NonNullable<ReturnType<typeof pickTextModel>>) {
  const studio = activeStudio();
  const text = studio?.pendingSource?.text?.trim() ?? "";
  if (!studio || !text) return void toast(T.noIdea);
  const c = studio.projectConfig;
  void runStudioFeature({
    feature: "idea",
    skillIds: useStudioStore.getState().skillSel.idea ?? [],
    steps: IDEA_STEPS,
    model,
    context: {
      想法: text,
      创作类型: c.creative_type || "drama",
      单集时长: `${c.episodeDuration || 90}秒`,
      总集数: c.episodeCount > 0 ? String(c.episodeCount) : "未填",
      画幅比例: c.aspectRatio || "",
    },
  });
}

function requestProposals() {
  if (useStudioStore.getState().aiCall) return;
  const model = pickTextModel(activeStudio()?.featureModelPrefs?.outline);
  if (!model) return void toast(T.noModel);
  runIdea(model);
}

type Rebuild = "keep" | "all" | "none";

/** New main prompts written by id into the list as it stands when the rebuild ends. */
async function applyStyleChange(choice: Rebuild, styleId: string) {
  patchConfig({ visualStyleId: styleId });
  const start = activeStudio()?.assets.characters ?? [];
  if (choice === "none" || start.length === 0) return void toast(T.styleKept);
  const prompts = new Map<string, { from: string; to: string }>();
  let skipped = 0;
  for (const c of start) {
    if (choice === "keep" && c.promptHistory.some((h) => h.source === "manual")) {
      skipped++;
      continue;
    }
    const prompt = (
      await renderSlotPrompt(c, "main", { skillIds: slotDefaultSkillIds("main") })
    ).trim();
    if (prompt) prompts.set(c.id, { from: c.imagePrompt, to: prompt });
  }
  let rebuilt = 0;
  update((s) => ({
    assets: {
      ...s.assets,
      characters: s.assets.characters.map((c) => {
        const p = prompts.get(c.id);
        if (!p) return c;
        // Edited while the rebuild ran: the user's edit stands.
        if (c.imagePrompt !== p.from) {
          skipped++;
          return c;
        }
        rebuilt++;
        return {
          ...c,
          imagePrompt: p.to,
          promptHistory: appendPromptHistory(c.promptHistory, p.to, "ai"),
        };
      }),
    },
  }));
  toast(T.styleRebuilt(rebuilt) + (skipped > 0 ? T.styleSkipped(skipped) : ""));
}

export function CreativeWizard() {
  const projectId = useAppStore((s) => s.activeProjectId);
  const studio = useActiveStudio();
  const aiCall = useStudioStore((s) => s.aiCall);
  const aiResult = useStudioStore((s) => s.aiResult);
  const loggedIn = useAccountStore((s) => s.loggedIn);
  const [draft, setDraft] = useState("");
  const [kind, setKind] = useState("idea");
  const [proposals, setProposals] = useState<ParsedProposal[]>([]);
  const [wantProposals, setWantProposals] = useState(false);
  const [styleSearch, setStyleSearch] = useState("");
  const [cineSearch, setCineSearch] = useState("");
  const [pendingStyle, setPendingStyle] = useState<StylePreset | null>(null);
  const [rebuilding, setRebuilding] = useState(false);

  useEffect(() => {
    const s = activeStudio();
    setDraft(s?.creativeDraft || s?.pendingSource?.text || "");
    setKind(s?.pendingSource?.type || "idea");
    setProposals([]);
    setWantProposals(false);
    // Only a project change resets the wizard's own state.
  }, [projectId]);

  useEffect(() => {
    if (aiResult?.feature !== "idea") return;
    try {
      setProposals(parseProposals(aiResult.text));
    } catch (e) {
      console.warn(T.proposalWarn, e instanceof Error ? e.message : String(e), aiResult.text);
      toast(T.proposalUnreadable);
    }
    useStudioStore.getState().setAiResult(null);
  }, [aiResult]);

  const step = Number.isInteger(studio.creativeStep)
    ? Math.min(4, Math.max(0, studio.creativeStep))
    : 0;
  const cfg = studio.projectConfig;
  const sourceType = studio.pendingSource?.type ?? "";
  const fullText = FULL_TEXT_SOURCES.includes(sourceType);
  const hasText = draft.trim() !== "" || (studio.pendingSource?.text ?? "").trim() !== "";
  const ideaRunning = aiCall?.feature === "idea";
  const goTo = (n: number) => update(() => ({ creativeStep: Math.min(4, Math.max(0, n)) }));

  const canGoOn = [
    draft.trim() !== "",
    proposals.some((p) => p.title) || fullText,
    true,
    true,
    cfg.episodeCount >= 1,
  ][step];

  const editDraft = (text: string) => {
    setDraft(text);
    setKind("idea");
    update(() => ({ creativeDraft: text }));
  };

  const uploadScriptFile = async () => {
    if (!isDesktopShell) return void toast(T.browserNoUpload);
    if (!askLogin()) return;
    try {
      const path = await openFileDialog({
        multiple: false,
        filters: [{ name: T.fileFilter, extensions: [...DOC_EXTENSIONS] }],
      });
      const file = Array.isArray(path) ? path[0] : path;
      if (!file) return;
      const text = await readDocText(file);
      setDraft(text);
      setKind("file");
      update(() => ({ creativeDraft: text }));
    } catch (e) {
      toast(e instanceof Error && e.message ? e.message : T.fileFailed(EXT_LIST));
    }
  };

  const submitIdea = () => {
    if (!draft.trim()) return void toast(T.ideaEmpty);
    if (!askLogin()) return;
    if (listStudioTextModels().length === 0) return void toast(T.noModel);
    const source = submittedSource(kind, draft);
    update((s) => ({
      pendingSource: { type: source.type, text: source.text },
      stepDone: { ...s.stepDone, creative: true },
    }));
    if (source.cut) toast(T.tooLong);
    goTo(1);
    if (source.type === "idea") requestProposals();
  };

  const pickProposal = (p: ParsedProposal) => {
    update((s) => ({
      proposal: {
        title: p.title,
        conflict: p.conflict,
        hooks: p.hook,
        synopsis: p.synopsis,
        genre: "",
        selling: "",
        characters: "",
        storyStyle: "",
        visualStyle: "",
      },
      setting: p.setting,
      stepDone: { ...s.stepDone, creative: true },
      creativeStep: 2,
    }));
    setProposals([]);
  };

  const startCreation = () => {
    update((s) => ({ stepDone: { ...s.stepDone, creative: true } }));
    useStudioStore.getState().setActiveTab("outline");
    useStudioStore.getState().setPendingRun({ feature: "outline" });
  };

  const next = () => {
    if (step === 0) return submitIdea();
    goTo(step + 1);
  };

  return (
    <div className="story-wizard">
      <div className="wiz-head">
        {WIZARD_STEPS.map((w, i) => {
          const reachable = i === 0 || hasText;
          return (
            <button
              key={w.key}
              type="button"
              className={`wiz-step${i === step ? " on" : ""}`}
              disabled={!reachable}
              title={reachable ? T.reachable(w.label) : T.unreachable}
              onClick={() => goTo(i)}
            >
              <span className="wiz-no">{i < step ? "✓" : i + 1}</span>
              {w.label}
            </button>
          );
        })}
      </div>
      <div className="wiz-body">
        {step === 0 && (
          <IdeaStep
            draft={draft}
            studio={studio}
            onEdit={editDraft}
            onUpload={() => void uploadScriptFile()}
          />
        )}
        {step === 1 && (
          <div className="wiz-proposals">
            {fullText && !wantProposals ? (
              <div className="wiz-hint">
                {T.fullTextHint}
                <button
                  type="button"
                  className="ui-btn"
                  onClick={() => {
                    setWantProposals(true);
                    requestProposals();
                  }}
                >
                  {T.stillPropose}
                </button>
              </div>
            ) : (
              <>
                <div className="wiz-title-row">
                  <h3>{T.pickTitle}</h3>
                  <button
                    type="button"
                    className="ui-btn"
                    disabled={ideaRunning}
                    onClick={requestProposals}
                  >
                    {ideaRunning ? T.generating : T.again}
                  </button>
                </div>
                {ideaRunning && proposals.length === 0 ? (
                  <BrandLoader steps={IDEA_LOADER_STEPS} tip={T.loaderTip} />
                ) : null}
                {proposals.map((p, i) => (
                  <ProposalCard key={i} proposal={p} onPick={() => pickProposal(p)} />
                ))}
                {!aiCall && proposals.length === 0 && !fullText ? (
                  <div className="wiz-hint">{T.proposeHint}</div>
                ) : null}
              </>
            )}
          </div>
        )}
        {step === 2 && <TypeStep studio={studio} />}
        {step === 3 && (
          <div>
            <h3>{T.modeTitle}</h3>
            <div className="wiz-cards">
              {GEN_MODES.map((m) => (
                <button
                  key={m.value}
                  type="button"
                  className={`wiz-card${cfg.gen_mode === m.value ? " on" : ""}`}
                  onClick={() => patchConfig({ gen_mode: m.value })}
                >
                  <b>
                    {m.title}
                    {cfg.gen_mode === m.value ? " ✓" : ""}
                  </b>
                  <span>{m.description}</span>
                </button>
              ))}
            </div>
            <div className="wiz-warn">
              <b>!</b> {T.modeWarn}
            </div>
          </div>
        )}
        {step === 4 && (
          <StyleStep
            studio={studio}
            loggedIn={loggedIn}
            styleSearch={styleSearch}
            setStyleSearch={setStyleSearch}
            cineSearch={cineSearch}
            setCineSearch={setCineSearch}
            onPickStyle={(p) => {
              if (cfg.visualStyleId === p.id) return patchConfig({ visualStyleId: null });
              if (studio.assets.characters.length === 0)
                return patchConfig({ visualStyleId: p.id });
              setPendingStyle(p);
            }}
          />
        )}
        {rebuilding ? <div className="wiz-hint">{T.rebuilding}</div> : null}
      </div>
      <div className="wiz-foot">
        <button
          type="button"
          className="ui-btn"
          disabled={step === 0}
          onClick={() => goTo(step - 1)}
        >
          {T.prev}
        </button>
        {step < 4 ? (
          <ReasonButton
            className="ui-btn ui-btn-primary"
            reason={canGoOn ? "" : STEP_BLOCKED[step]}
            onClick={next}
          >
            {T.next}
          </ReasonButton>
        ) : (
          <>
            <ReasonButton
              className="ui-btn ui-btn-primary"
              reason={canGoOn ? "" : STEP_BLOCKED[step]}
              onClick={startCreation}
            >
              {T.start}
            </ReasonButton>
            {cfg.episodeCount < 1 ? <span className="wiz-tip">{T.countTip}</span> : null}
          </>
        )}
      </div>
      {pendingStyle ? (
        <Modal
          width={460}
          title={T.styleDialogTitle(pendingStyle.name)}
          onClose={() => setPendingStyle(null)}
          footer={
            <button type="button" className="ui-btn" onClick={() => setPendingStyle(null)}>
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
                onClick={() => {
                  const id = pendingStyle.id;
                  setPendingStyle(null);
                  setRebuilding(true);
                  void applyStyleChange(choice, id).finally(() => setRebuilding(false));
                }}
              >
                {T[choice]}
              </button>
            ))}
          </div>
        </Modal>
      ) : null}
    </div>
  );
}

function IdeaStep(props: {
  draft: string;
  studio: Studio;
  onEdit: (text: string) => void;
  onUpload: () => void;
}) {
  const cfg = props.studio.projectConfig;
  const count = cfg.episodeCount;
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
        <label>{T.count}</label>
        <button
          type="button"
          className="wiz-chip"
          aria-label="−"
          disabled={count <= 1}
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
          onClick={() => patchConfig({ episodeCount: Math.min(EPISODE_COUNT_MAX, count + 1) })}
        >
          +
        </button>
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

function TypeStep({ studio }: { studio: Studio }) {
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

function StyleStep(props: {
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
    <button
      type="button"
      className={`wiz-style${props.selected ? " on" : ""}`}
      title={style.description || style.name}
      onClick={props.onPick}
    >
      <span className="wiz-cover">
        {shown ? <img src={shown} alt="" onError={() => setFailed(shown)} /> : style.name}
      </span>
      {props.selected ? <span className="wiz-check">✓</span> : null}
      <span className="wiz-name">
        {props.recommended ? "★" : ""}
        {style.name}
      </span>
    </button>
  );
}

function CinematographyCard(props: {
  profile: CineProfile;
  selected: boolean;
  onPick: () => void;
}) {
  const { profile } = props;
  return (
    <button
      type="button"
      className={`wiz-style${props.selected ? " on" : ""}`}
      title={profile.description || profile.name}
      onClick={props.onPick}
    >
      <span className="wiz-cover">
        {profile.emoji} {profile.name}
      </span>
      {props.selected ? <span className="wiz-check">✓</span> : null}
      <span className="wiz-name">{profile.name}</span>
    </button>
  );
}
