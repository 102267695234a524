// The asset library's button that lists the characters of one final episode the library lacks
// and fills their profiles.
import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { Modal } from "../../frame/shells/Modal";
import { runStudioFeature } from "../ai/studioAi";
import { useActiveStudio } from "../frame/useActiveStudio";
import { isEpisodeFinal } from "../model/studioRecord";
import type { Episode } from "../model/studioTypes";
import { settingCardText } from "../model/studioText";
import { useStudioStore } from "../studioStore";
import { pickTextModel } from "../textModels";
import { dropKeptReply, useKeptReply } from "../model/keptReplies";
import { activeStudioRecord } from "../model/openStudio";
import { profileCounts, runCharacterProfiles } from "./outlineActions";
import { parseIncrement, renameAsNew, type IncrementCandidate } from "./extractionRules";
import { episodeLabel } from "./storyRules";
import { REASON_TEXTS } from "../../frame/frameTexts";
import { firstReason, ReasonButton } from "../../frame/ReasonButton";
import { INCREMENT_STEPS, INCREMENT_TEXTS as T } from "./storyTexts";
import { useAsk } from "./useAsk";
import { messageOf } from "../../frame/messageOf";

const toast = (text: string) => useAppStore.getState().showToast(text);
const charactersModel = () => {
  const model = pickTextModel(activeStudioRecord()?.featureModelPrefs?.characters);
  if (!model) toast(T.noModel);
  return model;
};

export function ExtractCharactersBar() {
  const studio = useActiveStudio();
  const [open, setOpen] = useState(false);
  // a list that landed while the dialog was closed (or before a restart) opens it again
  const kept = useKeptReply("extract_characters") !== null;
  useEffect(() => {
    if (kept) setOpen(true);
  }, [kept]);
  const finals = studio.episodes.filter(isEpisodeFinal);
  const close = () => {
    setOpen(false);
    dropKeptReply("extract_characters");
  };
  return (
    <>
      <button
        type="button"
        className="ui-btn"
        disabled={finals.length === 0}
        title={finals.length ? T.tip : T.noFinal}
        onClick={() => setOpen(true)}
      >
        {T.button}
      </button>
      {open ? <ExtractCharactersDialog episodes={finals} onClose={close} /> : null}
    </>
  );
}

function ExtractCharactersDialog(props: { episodes: Episode[]; onClose: () => void }) {
  const aiCall = useStudioStore((s) => s.aiCall);
  const aiResult = useStudioStore((s) => s.aiResult);
  const [episodeId, setEpisodeId] = useState(props.episodes[0]?.id ?? "");
  const [candidates, setCandidates] = useState<IncrementCandidate[] | null>(null);
  const { ask, dialog } = useAsk();
  const taken = useRef<unknown>(null);
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;
  const running = aiCall !== null;
  const episode = props.episodes.find((e) => e.id === episodeId) ?? null;
  const scriptContext = (e: Episode) => `${episodeLabel(e)}\n${e.script}`;

  // The list waits in the record until the dialog is closed or its profiles are made.
  const kept = useKeptReply("extract_characters");
  useEffect(() => {
    if (kept === null) return;
    if (useStudioStore.getState().aiResult?.feature === "extract_characters")
      useStudioStore.getState().setAiResult(null);
    try {
      setCandidates(parseIncrement(kept, activeStudioRecord()?.assets.characters ?? []));
    } catch (e) {
      console.warn(T.warn, messageOf(e, String(e)), kept);
      toast(T.unreadable);
      dropKeptReply("extract_characters");
    }
  }, [kept]);

  useEffect(() => {
    if (!aiResult || taken.current === aiResult) return;
    if (aiResult.feature === "characters") {
      taken.current = aiResult;
      useStudioStore.getState().setAiResult(null);
      const res = profileCounts(aiResult);
      if (!res) return toast(T.unreadable);
      toast(res.empty > 0 ? T.profilesEmpty(res.empty) : T.profilesDone(res.added, res.filled));
      onClose.current();
    }
  }, [aiResult]);

  const extract = () => {
    const record = activeStudioRecord();
    if (!record || !episode) return;
    const model = charactersModel();
    if (!model) return;
    const context: Record<string, string> = {
      本集剧本: scriptContext(episode),
      已有角色名单:
        record.assets.characters
          .map((c) => c.name)
          .filter((n) => n.trim())
          .join("、") || "（无）",
    };
    const card = settingCardText(record.setting);
    if (card) context["故事设定卡"] = card;
    void runStudioFeature({
      feature: "extract_characters",
      skillIds: [],
      context,
      model,
      steps: INCREMENT_STEPS,
    });
  };

  const generate = async () => {
    const record = activeStudioRecord();
    if (!record || !episode || !candidates) return;
    const model = charactersModel();
    if (!model) return;
    const library = new Set(record.assets.characters.map((c) => c.name));
    let names = candidates.filter((c) => c.checked).map((c) => c.name);
    const clashes = names.filter((n) => library.has(n));
    if (clashes.length && !(await ask(T.sameName(clashes)))) {
      names = names.map((n) => (library.has(n) ? renameAsNew(n, library) : n));
    }
    // the list is answered: the profiles land in the library whatever is shown then
    dropKeptReply("extract_characters");
    runCharacterProfiles(record, names, model, { script: scriptContext(episode) });
  };

  const ticked = candidates?.filter((c) => c.checked).length ?? 0;
  return (
    <Modal
      width={520}
      title={T.title}
      onClose={props.onClose}
      footer={
        candidates && candidates.length ? (
          <ReasonButton
            className="ui-btn ui-btn-primary"
            reason={firstReason([running, REASON_TEXTS.aiBusy], [ticked === 0, T.noneTicked])}
            line
            onClick={() => void generate()}
          >
            {running ? T.generating : T.generate(ticked)}
          </ReasonButton>
        ) : null
      }
    >
      <p className="wiz-hint">{T.hint}</p>
      {props.episodes.map((e) => (
        <label key={e.id} className="story-confirm-row">
          <input
            type="radio"
            name="extract-episode"
            checked={e.id === episodeId}
            onChange={() => setEpisodeId(e.id)}
          />
          {episodeLabel(e)}
        </label>
      ))}
      <ReasonButton
        className="ui-btn"
        reason={firstReason([running, REASON_TEXTS.aiBusy], [!episode, T.pickEpisodeFirst])}
        onClick={extract}
      >
        {running ? T.extracting : T.extract}
      </ReasonButton>
      {candidates && candidates.length === 0 ? <div className="wiz-hint">{T.none}</div> : null}
      {candidates && candidates.length ? (
        <>
          <div className="wiz-hint">{T.list(candidates.length)}</div>
          {candidates.map((c, i) => (
            <label key={c.name} className="story-confirm-row">
              <input
                type="checkbox"
                aria-label={c.name}
                checked={c.checked}
                onChange={() =>
                  setCandidates(
                    candidates.map((x, j) => (j === i ? { ...x, checked: !x.checked } : x)),
                  )
                }
              />
              {c.name}
              <small>{[c.role, c.look].filter(Boolean).join(" · ") || T.none2}</small>
            </label>
          ))}
        </>
      ) : null}
      {dialog}
    </Modal>
  );
}
