// The node's reader over the page: a text node's whole text with its count and copy button, or
// a media node's output at full size.
import { NODE_TYPES, isNodeType, type CanvasNode } from "../../../canvas/model/records";
import { AudioWaveform } from "../../../canvas/nodes/AudioWaveform";
import { NODE_TEXTS } from "../../../canvas/nodes/nodeTexts";
import { TOOLBAR_TEXTS } from "../../../canvas/nodes/toolTexts";
import { VideoPlayer } from "../../../canvas/nodes/VideoPlayer";
import { ReaderShell, TypeIcon } from "../../../canvas/nodes/Reader";
import { CARD_TEXTS as T } from "./texts";

export interface NodeReaderProps {
  node: CanvasNode;
  /** The resolved outputs and the one chosen as main. */
  outputs: string[];
  mainOutput: string;
  copied: boolean;
  onCopy: () => void;
  onClose: () => void;
}

export function NodeReader({
  node,
  outputs,
  mainOutput,
  copied,
  onCopy,
  onClose,
}: NodeReaderProps) {
  const mediaType = isNodeType(node.type) ? NODE_TYPES[node.type].mediaType : "text";
  const isText = mediaType === "text";
  const text = typeof node.params?.text === "string" ? node.params.text : "";
  const body = isText ? (
    <div className="gs-reader-body">
      {text || (node.status === "running" ? T.readerRunning : T.readerEmpty)}
    </div>
  ) : (
    <div className="gs-reader-media">
      {mediaType === "video" ? (
        <VideoPlayer src={outputs[0] ?? ""} label={node.title} autoPlay />
      ) : mediaType === "audio" ? (
        <AudioWaveform src={outputs[0] ?? ""} />
      ) : (
        <img src={mainOutput} alt={node.prompt} draggable={false} />
      )}
    </div>
  );
  return (
    <ReaderShell
      media={!isText}
      boxClass="nodrag"
      head={
        <>
          <span className="gs-reader-title">
            <TypeIcon type={mediaType} />
            {node.title}
          </span>
          {isText ? (
            <span className="gs-reader-count">{text ? T.textCount(text.length) : T.noText}</span>
          ) : null}
          <span className="gs-reader-spacer" />
          {isText ? (
            <button
              type="button"
              className={copied ? "gs-reader-copy ok" : "gs-reader-copy"}
              title={TOOLBAR_TEXTS.copyText}
              disabled={!text}
              onClick={onCopy}
            >
              {copied ? TOOLBAR_TEXTS.copied : NODE_TEXTS.copy}
            </button>
          ) : null}
        </>
      }
      onClose={onClose}
    >
      {body}
    </ReaderShell>
  );
}
