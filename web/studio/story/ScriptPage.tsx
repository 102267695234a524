// The script tab: writing, previewing, editing and finalizing one episode's script, and the
// extraction of scenes, props and characters from the final scripts.
import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { REASON_TEXTS } from "../../frame/frameTexts";
import { ReasonButton } from "../../frame/ReasonButton";
import { Modal } from "../../frame/shells/Modal";
import { runStudioFeature } from "../ai/studioAi";
import type { StudioTabBodyProps } from "../frame/tabRegistry";
import { useActiveStudio } from "../frame/useActiveStudio";
import { BatchParamsDialog } from "../gen/BatchParamsDialog";
import { followPipelineText } from "../gen/canvasChains";
import { CancelStartFooter } from "../gen/GenDialogParts";
import { BATCH_RATIOS } from "../gen/StepDefaults";
import { isEpisodeFinal, type Studio } from "../model/studioRecord";
import { useStudioStore, type HeadAction } from "../studioStore";
import { pickTextModel, type TextModelEntry } from "../textModels";
import { BrandLoader } from "./BrandLoader";
import { applyScriptReply, requestScript } from "./episodeActions";
import { activeStudioRecord, mergeProfilesReply, runCharacterProfiles } from "./outlineActions";
import { addExtractedAssets, extractionRows, type ConfirmData } from "./extractionRules";
import { episodeLabel, parseScriptReply, sceneCount, type ParsedScene } from "./storyRules";
import {
  CHARACTER_STEPS,
  EXTRACT_OVERLAY_STEPS,
  EXTRACT_RULE,
  EXTRACT_STEPS,
  SCRIPT_PAGE_TEXTS as T,
} from "./storyTexts";

const toast = (text: string) => useAppStore.getState().showToast(text);
const update = (fn: (s: Studio) => Partial<Studio>) => useAppStore.getState().updateStudio(fn);
const setStatus = (id: string, status: "draft" | "done") =>
  update((s) => ({ episodes: s.episodes.map((e) => (e.id === id ? { ...e, status } : e)) }));
const toAssets = () => useStudioStore.getState().setActiveTab("assets");
const names = (list: { name: string }[]) =>
  list
    .map((x) => x.name)
    .filter((n) => n.trim() !== "")
    .join("、");

const unreadLines = (scenes: ParsedScene[]) => scenes.reduce((n, s) => n + s.unreadLines, 0);

function readPreview(text: string): ParsedScene[] | null {
  try {
    return parseScriptReply(text);
  } catch {
    return null;
  }
}

export function ScriptPage({ episodeId }: StudioTabBodyProps) {
  const studio = useActiveStudio();
  const aiCall = useStudioStore((s) => s.aiCall);
  const aiResult = useStudioStore((s) => s.aiResult);
  const [ratioModel, setRatioModel] = useState<TextModelEntry | null>(null);
  const [busy, setBusy] = useState(false);
  const [mode, setMode] = useState<"extract" | "chars">("extract");
  const [confirm, setConfirm] = useState<ConfirmData | null>(null);
  const [awaitingProfiles, setAwaitingProfiles] = useState(false);
  const taken = useRef<unknown>(null);
  const episode = studio.episodes.find((e) => e.id === episodeId) ?? null;
  const running = aiCall !== null;

  const extract = () => {
    if (useStudioStore.getState().aiCall || busy) return;
    const record = activeStudioRecord();
    if (!record) return;
    const finals = record.episodes.filter(isEpisodeFinal);
    if (finals.length === 0) return toast(T.noFinal);
    const model = pickTextModel(record.featureModelPrefs?.script);
    if (!model) return toast(T.noModel);
    const context: Record<string, string> = {
      剧本: finals.map((e) => `${episodeLabel(e)}\n${e.script}`).join("\n\n"),
      提取要求: EXTRACT_RULE,
    };
    const scenes = names(record.assets.scenes);
    if (scenes) context["已有场景名单"] = scenes;
    const props = names(record.assets.props);
    if (props) context["已有道具名单"] = props;
    const chars = names(record.assets.characters);
    if (chars) context["已有人物名单"] = chars;
    setMode("extract");
    setBusy(true);
    void runStudioFeature({
      feature: "extract_scenes",
      skillIds: [],
      context,
      model,
      steps: EXTRACT_STEPS,
    });
  };

  const extractRef = useRef(extract);
  extractRef.current = extract;

  useEffect(() => {
    if (!episode) {
      useStudioStore.getState().setHeadActions([]);
      return;
    }
    const actions: HeadAction[] = [
      {
        key: "regen",
        label: episode.script ? T.regenerate : T.generate,
        disabled: running,
        changes: true,
        onClick: () => {
          const model = pickTextModel(activeStudioRecord()?.featureModelPrefs?.script);
          if (!model) return toast(T.noModel);
          setRatioModel(model);
        },
      },
    ];
    if (episode.script)
      actions.push({
        key: "next-assets",
        label: T.nextAssets,
        primary: true,
        disabled: running || busy,
        changes: true,
        onClick: () => extractRef.current(),
      });
    useStudioStore.getState().setHeadActions(actions);
  }, [episode, running, busy]);
  useEffect(() => () => useStudioStore.getState().setHeadActions([]), []);

  // Replies for this page: the extraction and, after confirming, the profiles.
  useEffect(() => {
    if (!aiResult || taken.current === aiResult) return;
    if (aiResult.feature === "extract_scenes") {
      taken.current = aiResult;
      useStudioStore.getState().setAiResult(null);
      const record = activeStudioRecord();
      try {
        const rows = record ? extractionRows(aiResult.text, record.assets) : null;
        if (rows) setConfirm(rows);
        else toast(T.nothingNew);
      } catch (e) {
        console.warn(T.extractWarn, aiResult.text, e instanceof Error ? e.message : e);
        toast(T.extractUnreadable);
      }
      setBusy(false);
    } else if (aiResult.feature === "characters" && awaitingProfiles) {
      taken.current = aiResult;
      setAwaitingProfiles(false);
      useStudioStore.getState().setAiResult(null);
      const res = mergeProfilesReply(aiResult.text, T.profileWarn);
      if (!res) toast(T.profileUnreadable);
      else toast(res.empty > 0 ? T.profilesEmpty(res.empty) : T.profilesDone(res.filled));
      setMode("extract");
      setBusy(false);
      toAssets();
    }
  }, [aiResult, awaitingProfiles]);

  // A failed or cancelled call ends the wait.
  useEffect(() => {
    if (!busy || running) return;
    const f = aiResult?.feature;
    if (f === "extract_scenes" || (awaitingProfiles && f === "characters")) return;
    setAwaitingProfiles(false);
    setBusy(false);
    setMode("extract");
  }, [busy, running, aiResult, awaitingProfiles]);

  const onConfirmAssets = (data: ConfirmData) => {
    setConfirm(null);
    const record = activeStudioRecord();
    if (!record) return;
    const ticked = {
      scenes: data.scenes.filter((r) => r.checked),
      props: data.props.filter((r) => r.checked),
      chars: data.chars.filter((r) => r.checked),
    };
    const { assets, counts } = addExtractedAssets(record.assets, ticked);
    update(() => ({ assets }));
    const { scenes: s, props: p, chars: c } = counts;
    if (ticked.chars.length === 0) {
      toast(T.ready(s, p, c));
      return toAssets();
    }
    const prefs = record.featureModelPrefs ?? {};
    const model = pickTextModel(prefs.characters || prefs.script);
    if (!model) {
      toast(T.noProfileModel(s, p, c));
      return toAssets();
    }
    setAwaitingProfiles(true);
    setMode("chars");
    setBusy(true);
    runCharacterProfiles(
      record,
      ticked.chars.map((r) => r.name),
      model,
    );
  };

  if (!episode) return null;
  if (busy)
    return mode === "chars" ? (
      <BrandLoader steps={CHARACTER_STEPS} tip={T.charsTip} />
    ) : (
      <BrandLoader steps={EXTRACT_OVERLAY_STEPS} tip={T.extractTip} />
    );

  const final = isEpisodeFinal(episode);
  // A script written for another episode waits for that episode's page.
  const scriptResult =
    aiResult?.feature === "script" && (!aiResult.episodeId || aiResult.episodeId === episode.id)
      ? aiResult
      : null;
  const preview = scriptResult ? readPreview(scriptResult.text) : null;
  const defaultRatio = BATCH_RATIOS.includes(studio.projectConfig.aspectRatio)
    ? studio.projectConfig.aspectRatio
    : BATCH_RATIOS[0];

  return (
    <div className="story-script">
      <h3>{T.title(episode.index, episode.title)}</h3>
      <div className="wiz-hint">
        {episode.script
          ? T.stats(sceneCount(episode.script), episode.script.length, final)
          : running
            ? T.writing
            : T.noScript}
      </div>
      {episode.script && !final ? <div className="wiz-hint">{T.draftHint}</div> : null}
      {scriptResult && !preview ? (
        // An unreadable reply leaves the script as it was, shown and editable below.
        <div className="wiz-hint" role="alert">
          {episode.script ? T.unreadableKept : T.unreadable}{" "}
          <button
            type="button"
            className="ui-btn"
            onClick={() => useStudioStore.getState().setAiResult(null)}
          >
            {T.dismiss}
          </button>
        </div>
      ) : null}
      {scriptResult && preview ? (
        <div className="story-preview">
          {unreadLines(preview) > 0 ? (
            <div className="wiz-hint">{T.unreadLines(unreadLines(preview))}</div>
          ) : null}
          {preview.map((s, i) => (
            <div className="story-preview-scene" key={i}>
              <b>
                {T.scene} {s.no} {s.heading}
              </b>
              {s.action ? <p>{s.action}</p> : null}
              {s.dialogue.map((d, j) => (
                <p key={j}>
                  {d.role ? <strong>{d.role}：</strong> : null}
                  {d.line}
                </p>
              ))}
            </div>
          ))}
          <div className="wiz-foot">
            <button
              type="button"
              className="ui-btn"
              onClick={() => useStudioStore.getState().setAiResult(null)}
            >
              {T.discard}
            </button>
            <button
              type="button"
              className="ui-btn ui-btn-primary"
              onClick={() => {
                applyScriptReply(scriptResult.text, episode.id);
                useStudioStore.getState().setAiResult(null);
                toast(T.applied);
              }}
            >
              {T.apply}
            </button>
          </div>
        </div>
      ) : (
        <>
          <textarea
            aria-label={T.scene}
            className="story-script-text"
            disabled={running}
            placeholder={running ? T.writing : T.handHint}
            value={episode.script}
            onChange={(e) => {
              const script = e.target.value;
              update((s) => ({
                episodes: s.episodes.map((x) =>
                  x.id === episode.id
                    ? { ...x, script, status: x.status === "done" ? "draft" : x.status }
                    : x,
                ),
              }));
              followPipelineText("script", episode.id, script);
            }}
          />
          {episode.script.trim() ? (
            final ? (
              <div className="wiz-foot">
                <span>{T.final}</span>
                <button
                  type="button"
                  className="ui-btn"
                  disabled={running}
                  onClick={() => {
                    setStatus(episode.id, "draft");
                    toast(T.toDraftDone);
                  }}
                >
                  {T.toDraft}
                </button>
              </div>
            ) : (
              <div className="wiz-foot">
                <span className="wiz-hint">{T.mustFinal}</span>
                <ReasonButton
                  className="ui-btn ui-btn-primary"
                  reason={running ? REASON_TEXTS.aiBusy : ""}
                  onClick={() => {
                    setStatus(episode.id, "done");
                    toast(T.finalized);
                  }}
                >
                  {T.finalize}
                </ReasonButton>
              </div>
            )
          ) : null}
        </>
      )}
      {confirm ? (
        <AssetConfirmDialog
          data={confirm}
          onCancel={() => setConfirm(null)}
          onConfirm={onConfirmAssets}
        />
      ) : null}
      <BatchParamsDialog
        open={ratioModel !== null}
        title={T.ratioTitle}
        note={T.ratioNote}
        ratio={defaultRatio}
        onCancel={() => setRatioModel(null)}
        onConfirm={({ ratio }) => {
          const model = ratioModel;
          setRatioModel(null);
          if (model) requestScript(episode.id, { model, ratio });
        }}
      />
    </div>
  );
}

type Column = "chars" | "scenes" | "props";

function AssetConfirmDialog(props: {
  data: ConfirmData;
  onCancel: () => void;
  onConfirm: (data: ConfirmData) => void;
}) {
  const [data, setData] = useState(props.data);
  const ticked = [...data.chars, ...data.scenes, ...data.props].filter((r) => r.checked).length;
  const toggle = (col: Column, key: string) =>
    setData({
      ...data,
      [col]: (data[col] as { key: string; checked: boolean }[]).map((r) =>
        r.key === key ? { ...r, checked: !r.checked } : r,
      ),
    });
  return (
    <Modal
      width={880}
      title={T.confirmTitle}
      onClose={props.onCancel}
      footer={
        <CancelStartFooter
          cancelLabel={T.cancel}
          onCancel={props.onCancel}
          startLabel={T.confirm(ticked)}
          onStart={() => props.onConfirm(data)}
        />
      }
    >
      <p className="wiz-hint">{T.confirmHint}</p>
      <div className="story-confirm">
        {(["chars", "scenes", "props"] as const).map((col) => (
          <div className="story-confirm-col" key={col} data-column={col}>
            <h4>
              {T.columns[col]} · {data[col].length}
            </h4>
            {data[col].length === 0 ? <div className="wiz-hint">{T.emptyColumn}</div> : null}
            {data[col].map((r) => (
              <label key={r.key} className="story-confirm-row">
                <input
                  type="checkbox"
                  aria-label={r.name}
                  checked={r.checked}
                  onChange={() => toggle(col, r.key)}
                />
                <span className="story-confirm-name">{r.name}</span>
                <small>{r.sub || "—"}</small>
              </label>
            ))}
          </div>
        ))}
      </div>
    </Modal>
  );
}
