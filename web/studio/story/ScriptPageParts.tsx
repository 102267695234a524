// The script page's two bodies: a written reply shown scene by scene until it is taken or
// dropped, and the episode's script as an editable text with its final or draft line.
import { useAppStore } from "../../canvas/model/appStore";
import { commandView, shownCommands } from "../../frame/commandRow";
import { fieldRecord } from "../../frame/fieldHistory";
import { CommandButton } from "../frame/CommandButton";
import { followPipelineText } from "../gen/canvasChains";
import { isEpisodeFinal } from "../model/studioRecord";
import type { Studio } from "../model/studioTypes";
import {
  DISMISS_REPLY,
  FINALIZE,
  REPLY_COMMANDS,
  TO_DRAFT,
  type ScriptContext,
} from "./scriptCommands";
import type { ParsedScene } from "./storyRules";
import { SCRIPT_PAGE_TEXTS as T } from "./storyTexts";

const update = (fn: (s: Studio) => Partial<Studio>) => useAppStore.getState().updateStudio(fn);
const unreadLines = (scenes: ParsedScene[]) => scenes.reduce((n, s) => n + s.unreadLines, 0);

export function ScriptPreview(props: { preview: ParsedScene[]; ctx: ScriptContext }) {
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
        {shownCommands(REPLY_COMMANDS, props.ctx).map((view) => (
          <CommandButton
            key={view.id}
            view={view}
            className={view.id === "applyScript" ? "ui-btn ui-btn-primary" : "ui-btn"}
          />
        ))}
      </div>
    </div>
  );
}

/** A reply that could not be read; the script stays as it was. */
export function UnreadableReply({ ctx }: { ctx: ScriptContext }) {
  return (
    <div className="wiz-hint" role="alert">
      {ctx.episode.script ? T.unreadableKept : T.unreadable}{" "}
      <CommandButton view={commandView(DISMISS_REPLY, ctx)} className="ui-btn" />
    </div>
  );
}

function StatusFoot({ ctx }: { ctx: ScriptContext }) {
  if (isEpisodeFinal(ctx.episode))
    return (
      <div className="wiz-foot">
        <span>{T.final}</span>
        <CommandButton view={commandView(TO_DRAFT, ctx)} className="ui-btn" />
      </div>
    );
  return (
    <div className="wiz-foot">
      <span className="wiz-hint">{T.mustFinal}</span>
      <CommandButton view={commandView(FINALIZE, ctx)} className="ui-btn ui-btn-primary" />
    </div>
  );
}

export function ScriptEditor({ ctx }: { ctx: ScriptContext }) {
  const { episode, running } = ctx;
  const project = useAppStore((s) => s.activeProjectId);
  return (
    <>
      <textarea
        {...fieldRecord("episode", project, episode.id)}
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
      {episode.script.trim() ? <StatusFoot ctx={ctx} /> : null}
    </>
  );
}
