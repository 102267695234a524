// The creative tab: idea, proposals, setting and type, generation mode, style and cinematography,
// then the hand-over to the outline.
import { useEffect, useState } from "react";
import { open as openFileDialog } from "../../bridge/dialog";
import { useAppStore } from "../../canvas/model/appStore";
import { DOC_EXTENSIONS, readDocument } from "../../canvas/storage/docImport";
import { isDesktopShell } from "../../canvas/storage/modeFlags";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { shownCommands } from "../../frame/commandRow";
import { CommandButton } from "../frame/CommandButton";
import type { StudioCommand } from "../frame/studioCommands";
import { useActiveStudio } from "../frame/useActiveStudio";
import type { StylePreset } from "../model/visualStyles";
import { useStudioStore } from "../studioStore";
import { listStudioTextModels } from "../textModels";
import { dropKeptReply, useKeptReply } from "../model/keptReplies";
import { activeStudioRecord } from "../model/openStudio";
import { parseProposals, submittedSource, type ParsedProposal } from "./storyRules";
import { FULL_TEXT_SOURCES, WIZARD_STEPS, WIZARD_TEXTS as T } from "./storyTexts";
import { StyleChangeDialog, StyleStep } from "./StyleStep";
import { EXT_LIST, IdeaStep, ModeStep, ProposalsStep, TypeStep } from "./WizardSteps";
import {
  applyStyleChange,
  askLogin,
  goToStep,
  patchConfig,
  requestProposals,
  startCreation,
  takeProposal,
  toast,
  update,
} from "./wizardCommands";
import "./story.css";
import { messageOf } from "../../frame/messageOf";

/** The idea as typed or read from a file, and the proposals for it while the wizard is up. */
function useIdea() {
  const projectId = useAppStore((s) => s.activeProjectId);
  const [draft, setDraft] = useState("");
  const [kind, setKind] = useState("idea");
  const [proposals, setProposals] = useState<ParsedProposal[]>([]);
  const [wantProposals, setWantProposals] = useState(false);

  useEffect(() => {
    const s = activeStudioRecord();
    setDraft(s?.creativeDraft || s?.pendingSource?.text || "");
    setKind(s?.pendingSource?.type || "idea");
    setWantProposals(false);
    // Only a project change resets the wizard's own state.
  }, [projectId]);

  // The proposals wait in the project's record until one is picked: also when they landed while
  // another page or project was shown, and after a restart.
  const kept = useKeptReply("idea");
  useEffect(() => {
    if (useStudioStore.getState().aiResult?.feature === "idea")
      useStudioStore.getState().setAiResult(null);
    if (kept === null) return void setProposals([]);
    try {
      setProposals(parseProposals(kept));
    } catch (e) {
      console.warn(T.proposalWarn, messageOf(e, String(e)), kept);
      toast(T.proposalUnreadable);
      dropKeptReply("idea");
    }
  }, [kept]);

  const setText = (text: string, from: string) => {
    setDraft(text);
    setKind(from);
    update(() => ({ creativeDraft: text }));
  };

  const upload = async () => {
    if (!isDesktopShell) return void toast(T.browserNoUpload);
    if (!askLogin()) return;
    // A long document may still be read when another project is opened: it is that project's
    // draft the text belongs to, not the one on screen by then.
    const asked = projectId;
    try {
      const path = await openFileDialog({
        multiple: false,
        filters: [{ name: T.fileFilter, extensions: [...DOC_EXTENSIONS] }],
      });
      const file = Array.isArray(path) ? path[0] : path;
      if (!file) return;
      const { text, notes } = await readDocument(file);
      if (notes.length) toast(notes.join("；"));
      if (asked && asked !== useAppStore.getState().activeProjectId) {
        useAppStore.getState().updateStudioOf(asked, () => ({ creativeDraft: text }));
      } else setText(text, "file");
    } catch (e) {
      toast(e instanceof Error && e.message ? e.message : T.fileFailed(EXT_LIST));
    }
  };

  const submit = () => {
    if (!draft.trim()) return void toast(T.ideaEmpty);
    if (!askLogin()) return;
    if (listStudioTextModels().length === 0) return void toast(T.noModel);
    const source = submittedSource(kind, draft);
    update((s) => ({
      pendingSource: { type: source.type, text: source.text },
      stepDone: { ...s.stepDone, creative: true },
    }));
    if (source.cut) toast(T.tooLong);
    goToStep(1);
    if (source.type === "idea") requestProposals();
  };

  const pick = (p: ParsedProposal) => {
    takeProposal(p);
    dropKeptReply("idea");
  };

  return {
    draft,
    edit: (text: string) => setText(text, "idea"),
    upload,
    submit,
    proposals,
    pick,
    wantProposals,
    askProposals: () => setWantProposals(true),
  };
}

function WizardHead({ step, hasText }: { step: number; hasText: boolean }) {
  return (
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
            onClick={() => goToStep(i)}
          >
            <span className="wiz-no">{i < step ? "✓" : i + 1}</span>
            {w.label}
          </button>
        );
      })}
    </div>
  );
}

interface FootContext {
  step: number;
  canGoOn: boolean;
  submit: () => void;
}

/** Why a step's main button cannot be pressed, by step (the same conditions as `canGoOn`). */
const STEP_BLOCKED = [T.ideaEmpty, T.pickFirst, "", "", T.countTip];

/** The wizard's foot: back, on, and on the last step the start of the creation. */
const FOOT_COMMANDS: readonly StudioCommand<FootContext>[] = [
  {
    id: "prev",
    label: () => T.prev,
    when: (c) => c.step > 0,
    reason: () => T.firstStep,
    run: (c) => goToStep(c.step - 1),
  },
  {
    id: "next",
    label: () => T.next,
    shown: (c) => c.step < 4,
    when: (c) => c.canGoOn,
    reason: (c) => STEP_BLOCKED[c.step] || undefined,
    run: (c) => (c.step === 0 ? c.submit() : goToStep(c.step + 1)),
  },
  {
    id: "start",
    label: () => T.start,
    shown: (c) => c.step >= 4,
    when: (c) => c.canGoOn,
    reason: (c) => STEP_BLOCKED[c.step] || undefined,
    run: () => startCreation(),
  },
];

function WizardFoot({ ctx, noCount }: { ctx: FootContext; noCount: boolean }) {
  return (
    <div className="wiz-foot">
      {shownCommands(FOOT_COMMANDS, ctx).map((view) => (
        <CommandButton
          key={view.id}
          view={view}
          className={view.id === "prev" ? "ui-btn" : "ui-btn ui-btn-primary"}
        />
      ))}
      {ctx.step >= 4 && noCount ? <span className="wiz-tip">{T.countTip}</span> : null}
    </div>
  );
}

export function CreativeWizard() {
  const studio = useActiveStudio();
  const aiCall = useStudioStore((s) => s.aiCall);
  const loggedIn = useAccountStore((s) => s.loggedIn);
  const idea = useIdea();
  const [styleSearch, setStyleSearch] = useState("");
  const [cineSearch, setCineSearch] = useState("");
  const [pendingStyle, setPendingStyle] = useState<StylePreset | null>(null);
  const [rebuilding, setRebuilding] = useState(false);

  const step = Number.isInteger(studio.creativeStep)
    ? Math.min(4, Math.max(0, studio.creativeStep))
    : 0;
  const cfg = studio.projectConfig;
  const fullText = FULL_TEXT_SOURCES.includes(studio.pendingSource?.type ?? "");
  const hasText = idea.draft.trim() !== "" || (studio.pendingSource?.text ?? "").trim() !== "";
  const canGoOn = [
    idea.draft.trim() !== "",
    idea.proposals.some((p) => p.title) || fullText,
    true,
    true,
    cfg.episodeCount >= 1,
  ][step];
  const pickStyle = (p: StylePreset) => {
    if (cfg.visualStyleId === p.id) return patchConfig({ visualStyleId: null });
    if (studio.assets.characters.length === 0) return patchConfig({ visualStyleId: p.id });
    setPendingStyle(p);
  };

  return (
    <div className="story-wizard">
      <WizardHead step={step} hasText={hasText} />
      <div className="wiz-body">
        {step === 0 && (
          <IdeaStep
            draft={idea.draft}
            studio={studio}
            onEdit={idea.edit}
            onUpload={() => void idea.upload()}
          />
        )}
        {step === 1 && (
          <ProposalsStep
            proposals={idea.proposals}
            fullText={fullText}
            wantProposals={idea.wantProposals}
            onWantProposals={idea.askProposals}
            ideaRunning={aiCall?.feature === "idea"}
            anyCall={!!aiCall}
            onPick={idea.pick}
          />
        )}
        {step === 2 && <TypeStep studio={studio} />}
        {step === 3 && <ModeStep mode={cfg.gen_mode} />}
        {step === 4 && (
          <StyleStep
            studio={studio}
            loggedIn={loggedIn}
            styleSearch={styleSearch}
            setStyleSearch={setStyleSearch}
            cineSearch={cineSearch}
            setCineSearch={setCineSearch}
            onPickStyle={pickStyle}
          />
        )}
        {rebuilding ? <div className="wiz-hint">{T.rebuilding}</div> : null}
      </div>
      <WizardFoot ctx={{ step, canGoOn, submit: idea.submit }} noCount={cfg.episodeCount < 1} />
      {pendingStyle ? (
        <StyleChangeDialog
          style={pendingStyle}
          onCancel={() => setPendingStyle(null)}
          onChoose={(choice) => {
            setPendingStyle(null);
            setRebuilding(true);
            void applyStyleChange(choice, pendingStyle.id).finally(() => setRebuilding(false));
          }}
        />
      ) : null}
    </div>
  );
}
