// The outline's generator and editor, the cast beside it and the character batch.
import { ReasonButton } from "../../frame/ReasonButton";
import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { useActiveStudio } from "../frame/useActiveStudio";
import { followPipelineText } from "../gen/canvasChains";
import { CancelStartDialog } from "../gen/CancelStartDialog";
import type { Character, Studio } from "../model/studioTypes";
import { useHeadCommands } from "../frame/studioCommands";
import { useStudioStore } from "../studioStore";
import { BrandLoader } from "./BrandLoader";
import { activeStudioRecord } from "../model/openStudio";
import { dropKeptReply, useKeptReply } from "../model/keptReplies";
import {
  outlineModel,
  profileCounts,
  requestCharacterProfiles,
  requestOutline,
  takeCharactersReply,
  takeOutlineReply,
} from "./outlineActions";
import {
  buildCastRows,
  castFieldRows,
  composeOutlineText,
  needsProfile,
  roleBadgeClass,
  splitOutlineText,
} from "./storyRules";
import { OUTLINE_LOADER_STEPS, OUTLINE_TEXTS as T } from "./storyTexts";
import { useAsk } from "./useAsk";
import { OUTLINE_HEAD, type OutlineContext } from "./outlineCommands";

const update = (fn: (s: Studio) => Partial<Studio>) => useAppStore.getState().updateStudio(fn);

// A card shows its field as typed, a trailing line break or blank included; only a blank field
// falls back to the part read from the outline's text.
function shownParts(studio: Studio) {
  const split = splitOutlineText(studio.outline.text);
  const { logline, synopsis } = studio.outline;
  return {
    logline: logline.trim() ? logline : split.logline,
    synopsis: synopsis.trim() ? synopsis : split.synopsis,
  };
}

/** A card edit: the edited field as typed, the other as shown, the text recomposed. */
function storeParts(field: "logline" | "synopsis", value: string) {
  update((s) => {
    const other = shownParts(s);
    const logline = field === "logline" ? value : other.logline;
    const synopsis = field === "synopsis" ? value : other.synopsis;
    return {
      outline: {
        ...s.outline,
        logline,
        synopsis,
        text: composeOutlineText(logline, synopsis, s.assets.characters),
      },
    };
  });
  followOutlineMirror();
}

// The canvas mirror of the outline follows the user's edits of it.
function followOutlineMirror() {
  const studio = useAppStore.getState().getActiveProject()?.studio as Studio | undefined;
  followPipelineText("outline", null, studio?.outline?.text ?? "");
}

/** The outline as its two cards, or as one text while it is edited whole. */
function OutlineEditor({ studio, fullText }: { studio: Studio; fullText: boolean }) {
  const parts = shownParts(studio);
  return fullText ? (
    <textarea
      aria-label={T.fullPlaceholder}
      rows={18}
      placeholder={T.fullPlaceholder}
      value={studio.outline.text}
      onChange={(e) => {
        const text = e.target.value;
        update((s) => ({ outline: { ...s.outline, text } }));
        followOutlineMirror();
      }}
    />
  ) : (
    <>
      <label className="story-card">
        <b>{T.loglineCard}</b>
        <textarea
          aria-label={T.loglineCard}
          rows={2}
          placeholder={T.loglinePlaceholder}
          value={parts.logline}
          onChange={(e) => storeParts("logline", e.target.value)}
        />
      </label>
      <label className="story-card">
        <b>{T.synopsisCard}</b>
        <textarea
          aria-label={T.synopsisCard}
          rows={Math.min(16, Math.max(4, Math.ceil(parts.synopsis.length / 44)))}
          placeholder={T.synopsisPlaceholder}
          value={parts.synopsis}
          onChange={(e) => storeParts("synopsis", e.target.value)}
        />
      </label>
    </>
  );
}

export function OutlinePanel({ onNextStage }: { onNextStage: () => void }) {
  const studio = useActiveStudio();
  const aiCall = useStudioStore((s) => s.aiCall);
  const aiResult = useStudioStore((s) => s.aiResult);
  const pendingRun = useStudioStore((s) => s.pendingRun);
  const [fullText, setFullText] = useState(false);
  const [batchOpen, setBatchOpen] = useState(false);
  const { ask, dialog } = useAsk();
  const taken = useRef<unknown>(null);
  const askRef = useRef(ask);
  askRef.current = ask;

  // The wizard's hand-over: a task of its own, so that the panel is on screen when it runs.
  useEffect(() => {
    if (pendingRun?.feature !== "outline") return;
    const timer = setTimeout(() => {
      useStudioStore.getState().setPendingRun(null);
      const record = activeStudioRecord();
      if (record?.pendingSource?.type === "novel") return;
      const model = outlineModel();
      if (model) void requestOutline(model, askRef.current);
    }, 0);
    return () => clearTimeout(timer);
  }, [pendingRun]);

  // The outline waits in the record until this page takes it, also when it landed while another
  // page was shown or before a restart.
  const keptOutline = useKeptReply("outline");
  useEffect(() => {
    if (keptOutline === null) return;
    dropKeptReply("outline");
    if (useStudioStore.getState().aiResult?.feature === "outline")
      useStudioStore.getState().setAiResult(null);
    takeOutlineReply(keptOutline);
  }, [keptOutline]);

  // The profiles are in the library already (merged as they landed): the page says how many.
  useEffect(() => {
    if (!aiResult || taken.current === aiResult || aiResult.feature !== "characters") return;
    taken.current = aiResult;
    takeCharactersReply(profileCounts(aiResult));
    useStudioStore.getState().setAiResult(null);
  }, [aiResult]);

  const hasOutline = studio.outline.text.trim() !== "";
  const running = aiCall !== null;
  const head: OutlineContext | null = hasOutline
    ? { running, fullText, setFullText, openBatch: () => setBatchOpen(true), onNextStage }
    : null;
  useHeadCommands(OUTLINE_HEAD, head, [hasOutline, running, fullText, onNextStage]);

  const outlineRunning = aiCall?.feature === "outline";
  const novel = studio.pendingSource?.type === "novel";

  return (
    <div className={`story-outline${outlineRunning ? " generating" : ""}`}>
      {outlineRunning && !hasOutline ? (
        <BrandLoader steps={OUTLINE_LOADER_STEPS} tip={T.loaderTip} />
      ) : null}
      {outlineRunning && hasOutline ? <div className="wiz-hint">{T.regenerating}</div> : null}
      {aiCall?.feature === "characters" ? <div className="wiz-hint">{T.charRunning}</div> : null}
      {hasOutline ? (
        <>
          <h3>{T.heading}</h3>
          <OutlineEditor studio={studio} fullText={fullText} />
        </>
      ) : !running && novel ? (
        <div className="wiz-hint">
          {T.novelHint}
          <button
            type="button"
            className="ui-btn"
            onClick={() => {
              const model = outlineModel();
              if (model) void requestOutline(model, ask);
            }}
          >
            {T.fromNovel}
          </button>
        </div>
      ) : !running ? (
        <div className="wiz-hint">{T.emptyHint}</div>
      ) : null}
      {batchOpen ? (
        <CharacterBatchDialog
          characters={studio.assets.characters}
          busy={aiCall?.feature === "characters"}
          onClose={() => setBatchOpen(false)}
          onConfirm={(names) => {
            setBatchOpen(false);
            requestCharacterProfiles(names);
          }}
        />
      ) : null}
      {dialog}
    </div>
  );
}

export function CastList() {
  const studio = useActiveStudio();
  const rows = buildCastRows(studio.outline, studio.assets.characters);
  return (
    <div className="story-cast">
      <h3>
        {T.castTitle} <span>{rows.length}</span>
      </h3>
      {rows.length === 0 ? <div className="wiz-hint">{T.castEmpty}</div> : null}
      {rows.map((r) => {
        const fields = castFieldRows(r);
        return (
          <div className="story-cast-card" key={r.key}>
            <span className="story-avatar">{r.name.slice(0, 1) || "?"}</span>
            {r.role ? (
              <span className={`story-badge ${roleBadgeClass(r.role)}`}>{r.role}</span>
            ) : null}
            {r.gender ? <span className="story-badge">{r.gender}</span> : null}
            <b>{r.name}</b>
            {fields.length ? (
              <dl>
                {fields.map(([label, value]) => (
                  <div key={label}>
                    <dt>{label}</dt>
                    <dd>{value}</dd>
                  </div>
                ))}
              </dl>
            ) : (
              <div className="wiz-hint">{T.castPending}</div>
            )}
          </div>
        );
      })}
    </div>
  );
}

interface BatchRow {
  name: string;
  sub: string;
  checked: boolean;
}

function CharacterBatchDialog(props: {
  characters: Character[];
  busy: boolean;
  onClose: () => void;
  onConfirm: (names: string[]) => void;
}) {
  const [rows, setRows] = useState<BatchRow[]>(() => {
    const wanted = props.characters.filter((c) => c.name.trim() !== "" && needsProfile(c));
    const main = wanted.filter((c) => c.role.includes("主角"));
    const rest = wanted.filter((c) => !c.role.includes("主角"));
    return [...main, ...rest].map((c) => ({
      name: c.name,
      sub: c.role || c.description,
      checked: true,
    }));
  });
  const [typed, setTyped] = useState("");
  const ticked = rows.filter((r) => r.checked && r.name.trim() !== "");
  const add = () => {
    const name = typed.trim();
    if (!name || rows.some((r) => r.name === name)) return;
    setRows([...rows, { name, sub: T.batchNew, checked: true }]);
    setTyped("");
  };
  return (
    <CancelStartDialog
      width={520}
      title={T.batchTitle}
      cancelLabel={T.cancel}
      startLabel={props.busy ? T.batchBusy : T.batchConfirm(ticked.length)}
      disabled={props.busy || ticked.length === 0}
      reason={props.busy ? T.batchBusyReason : T.batchNoneTicked}
      onCancel={props.onClose}
      onStart={() => props.onConfirm(ticked.map((r) => r.name.trim()))}
    >
      <p className="wiz-hint">{T.batchHint}</p>
      {rows.length === 0 ? <div className="wiz-hint">{T.batchEmpty}</div> : null}
      {rows.map((r, i) => (
        <div className="story-batch-row" key={r.name}>
          <label>
            <input
              type="checkbox"
              checked={r.checked}
              onChange={() =>
                setRows(rows.map((x, j) => (j === i ? { ...x, checked: !x.checked } : x)))
              }
            />
            {r.name}
            <small>{r.sub}</small>
          </label>
          <button
            type="button"
            className="ui-btn"
            title={T.batchRemove}
            aria-label={T.batchRemove}
            onClick={() => setRows(rows.filter((_, j) => j !== i))}
          >
            ×
          </button>
        </div>
      ))}
      <div className="story-batch-add">
        <input
          aria-label={T.batchAddPlaceholder}
          placeholder={T.batchAddPlaceholder}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") add();
          }}
        />
        <ReasonButton className="ui-btn" reason={typed.trim() ? "" : T.batchAddEmpty} onClick={add}>
          {T.batchAdd}
        </ReasonButton>
      </div>
    </CancelStartDialog>
  );
}
