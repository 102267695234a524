// The script page's two bodies: a written reply shown scene by scene until it is taken or
// dropped, and the episode's script as an editable text with its final or draft line.
import { useAppStore } from "../../canvas/model/appStore";
import { followPipelineText } from "../gen/canvasChains";
import { isEpisodeFinal, type Episode, type Studio } from "../model/studioRecord";
import { useStudioStore } from "../studioStore";
import { applyScriptReply } from "./episodeActions";
import type { ParsedScene } from "./storyRules";
import { SCRIPT_PAGE_TEXTS as T } from "./storyTexts";

const toast = (text: string) => useAppStore.getState().showToast(text);
const update = (fn: (s: Studio) => Partial<Studio>) => useAppStore.getState().updateStudio(fn);
const setStatus = (id: string, status: "draft" | "done") =>
  update((s) => ({ episodes: s.episodes.map((e) => (e.id === id ? { ...e, status } : e)) }));
const dropReply = () => useStudioStore.getState().setAiResult(null);
const unreadLines = (scenes: ParsedScene[]) => scenes.reduce((n, s) => n + s.unreadLines, 0);

export function ScriptPreview(props: { preview: ParsedScene[]; text: string; episodeId: string }) {
  const { preview } = props;
  return (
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
        <button type="button" className="ui-btn" onClick={dropReply}>
          {T.discard}
        </button>
        <button
          type="button"
          className="ui-btn ui-btn-primary"
          onClick={() => {
            applyScriptReply(props.text, props.episodeId);
            dropReply();
            toast(T.applied);
          }}
        >
          {T.apply}
        </button>
      </div>
    </div>
  );
}

/** A reply that could not be read; the script stays as it was. */
export function UnreadableReply({ kept }: { kept: boolean }) {
  return (
    <div className="wiz-hint" role="alert">
      {kept ? T.unreadableKept : T.unreadable}{" "}
      <button type="button" className="ui-btn" onClick={dropReply}>
        {T.dismiss}
      </button>
    </div>
  );
}

function StatusFoot({ episode, running }: { episode: Episode; running: boolean }) {
  if (isEpisodeFinal(episode))
    return (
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
    );
  return (
    <div className="wiz-foot">
      <span className="wiz-hint">{T.mustFinal}</span>
      <button
        type="button"
        className="ui-btn ui-btn-primary"
        disabled={running}
        onClick={() => {
          setStatus(episode.id, "done");
          toast(T.finalized);
        }}
      >
        {T.finalize}
      </button>
    </div>
  );
}

export function ScriptEditor({ episode, running }: { episode: Episode; running: boolean }) {
  return (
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
      {episode.script.trim() ? <StatusFoot episode={episode} running={running} /> : null}
    </>
  );
}
