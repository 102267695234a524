// The media tool buttons of a video or audio node's toolbar, with the tool dialog and the trim
// editor they open. One tool runs at a time per toolbar; the chosen speed lives as long as it.
import { useRef, useState } from "react";
import { Modal } from "../../frame/shells/Modal";
import { useAppStore } from "../model/appStore";
import type { CanvasNode } from "../model/records";
import { MediaTrimDialog } from "./TrimEditor";
import type { TrimRange } from "./trimReducer";
import {
  buildToolContext,
  changeSpeed,
  extractAudio,
  firstOutputOf,
  mediaErrorText,
  MEDIA_TOOL_HINTS,
  MEDIA_TOOL_TITLES,
  separateMedia,
  SPEED_DEFAULT,
  trimSegments,
  type LiveNodes,
  type MediaToolContext,
  type MediaToolId,
} from "./mediaTools";
import { SpeedChoice } from "./SpeedChoice";
import { stop } from "./ToolbarButton";
import { MEDIA_TOOL_TEXTS as T } from "./toolTexts";
import { REASON_TEXTS } from "../../frame/frameTexts";
import { firstReason, ReasonButton } from "../../frame/ReasonButton";
import { LAYERS } from "../../frame/shells/layers";

export interface MediaToolsProps {
  data: CanvasNode;
  mediaType: "video" | "audio";
  outputSrc: string;
  live?: LiveNodes;
}

const BUTTONS: Record<"video" | "audio", MediaToolId[]> = {
  video: ["extract", "separate", "trim"],
  audio: ["audioTrim", "speed"],
};

export function MediaTools({ data, mediaType, outputSrc, live }: MediaToolsProps) {
  const [tool, setTool] = useState<MediaToolId | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [speed, setSpeed] = useState(SPEED_DEFAULT);
  const [speedText, setSpeedText] = useState<string | null>(null);
  const [trimCtx, setTrimCtx] = useState<MediaToolContext | null>(null);
  const toast = (text: string) => useAppStore.getState().showToast(text);
  const hasOutput = firstOutputOf(data) !== "";

  const close = () => {
    if (busyRef.current) return;
    setTool(null);
    setTrimCtx(null);
  };

  const context = (): MediaToolContext | null => {
    const built = buildToolContext(data);
    if ("error" in built) {
      toast(built.error);
      return null;
    }
    return built.ok;
  };

  const runTool = async (work: () => Promise<string>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const text = await work();
      busyRef.current = false;
      setTool(null);
      setTrimCtx(null);
      toast(text);
    } catch (error) {
      toast(mediaErrorText(error));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const press = (id: MediaToolId) => {
    const ctx = context();
    if (!ctx) return;
    if (id === "trim" || id === "audioTrim") setTrimCtx({ ...ctx, previewSrc: outputSrc || "" });
    setTool(id);
  };

  const start = () => {
    const ctx = context();
    if (!ctx || !tool) return;
    if (tool === "extract") void runTool(() => extractAudio(ctx, data, live));
    else if (tool === "separate") void runTool(() => separateMedia(ctx, data, live));
    else if (tool === "speed") void runTool(() => changeSpeed(ctx, data, speed, live));
  };

  const confirmTrim = (segments: TrimRange[]) => {
    const ctx = trimCtx;
    if (!ctx) return;
    void runTool(() => trimSegments(ctx, data, mediaType, segments, live));
  };

  const dialogTool = tool === "extract" || tool === "separate" || tool === "speed" ? tool : null;
  const trimOpen = (tool === "trim" || tool === "audioTrim") && !!trimCtx;

  return (
    <>
      {BUTTONS[mediaType].map((id) => (
        <button
          key={id}
          type="button"
          className="fb-btn media-tool"
          aria-label={MEDIA_TOOL_TITLES[id]}
          data-label={MEDIA_TOOL_TITLES[id]}
          disabled={!hasOutput || busy}
          title={firstReason([busy, REASON_TEXTS.working], [!hasOutput, T.noOutput]) || undefined}
          onClick={(e) => {
            stop(e);
            press(id);
          }}
        >
          <span className="fb-label">{MEDIA_TOOL_TITLES[id]}</span>
        </button>
      ))}
      {dialogTool ? (
        <Modal
          onClose={close}
          width={440}
          zIndex={LAYERS.toolDialog}
          title={MEDIA_TOOL_TITLES[dialogTool]}
          hideClose={busy}
          panelClassName="media-tool-dialog"
          footer={
            <>
              <button type="button" className="ui-btn" disabled={busy} onClick={close}>
                {T.cancel}
              </button>
              <ReasonButton
                className="ui-btn ui-btn-primary"
                reason={busy ? REASON_TEXTS.working : ""}
                onClick={start}
              >
                {busy ? T.busy : T.start}
              </ReasonButton>
            </>
          }
        >
          {dialogTool === "speed" ? (
            <SpeedChoice
              speed={speed}
              text={speedText}
              busy={busy}
              onSpeed={setSpeed}
              onText={setSpeedText}
            />
          ) : (
            <p className="media-tool-hint">{MEDIA_TOOL_HINTS[dialogTool]}</p>
          )}
        </Modal>
      ) : null}
      <MediaTrimDialog
        open={trimOpen}
        src={trimCtx?.previewSrc ?? ""}
        mediaType={tool === "audioTrim" ? "audio" : "video"}
        busy={busy}
        peaksSource={
          trimCtx ? { projectDir: trimCtx.projectDir, value: firstOutputOf(data) } : undefined
        }
        onClose={close}
        onConfirm={confirmTrim}
      />
    </>
  );
}
