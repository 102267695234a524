// The review dialog of a rewrite: the text before, the editable rewrite and its translation, and
// the choice to adopt one of them or leave the prompt as it was.
import { Copy, Languages, Loader2, Maximize2, Minimize2, RotateCw, Sparkles } from "lucide-react";
import { Modal } from "../../../frame/shells/Modal";
import { hasCjk } from "./polishFlow";
import { POLISH_TEXTS as T } from "./texts";
import { LAYERS } from "../../../frame/shells/layers";

export type PolishTab = "optimize" | "translate";

export interface ReviewDialogProps {
  before: string;
  optimized: string;
  translated: string;
  /** The node already holds a translation, so its tab is offered. */
  storedTranslation: boolean;
  tab: PolishTab;
  wide: boolean;
  busyOptimize: boolean;
  busyTranslate: boolean;
  onOptimized: (text: string) => void;
  onTranslated: (text: string) => void;
  onTab: (tab: PolishTab) => void;
  onWide: (wide: boolean) => void;
  onReoptimize: () => void;
  onTranslate: () => void;
  onCopy: () => void;
  onAdopt: () => void;
  onClose: () => void;
}

export function ReviewDialog(p: ReviewDialogProps) {
  const onTranslateTab = p.tab === "translate";
  const current = onTranslateTab ? p.translated : p.optimized;
  const showTranslateTab = p.storedTranslation || p.translated.trim() !== "";
  const translateTip = p.busyTranslate
    ? T.translating
    : hasCjk(p.optimized)
      ? T.toEnglish
      : T.toChinese;

  const footer = (
    <div className="gs-polish-foot">
      <span className="gs-polish-note">{onTranslateTab ? T.noteTranslate : T.noteOptimize}</span>
      <button type="button" className="gs-polish-ghost" onClick={p.onClose}>
        {T.discard}
      </button>
      <button
        type="button"
        className="gs-polish-primary"
        disabled={current.trim() === ""}
        onClick={p.onAdopt}
      >
        {T.adopt}
      </button>
    </div>
  );

  return (
    <Modal
      onClose={p.onClose}
      onEscape={p.onClose}
      width={p.wide ? "min(1180px, 94vw)" : 720}
      zIndex={LAYERS.reviewDialog}
      panelClassName={`gs-polish-modal${p.wide ? " is-wide" : ""}`}
      title={
        <span className="gs-polish-title">
          <Sparkles size={16} aria-hidden />
          {T.dialogTitle}
        </span>
      }
      footer={footer}
    >
      <div className="gs-polish-body">
        <ReviewTabs tab={p.tab} showTranslate={showTranslateTab} onTab={p.onTab} />
        {onTranslateTab ? (
          <TranslationBlock {...p} />
        ) : (
          <RewriteBlocks {...p} translateTip={translateTip} />
        )}
      </div>
    </Modal>
  );
}

function ReviewTabs(p: {
  tab: PolishTab;
  showTranslate: boolean;
  onTab: (tab: PolishTab) => void;
}) {
  const onTranslateTab = p.tab === "translate";
  const showTranslateTab = p.showTranslate;
  return (
    <div className="gs-polish-tabs" role="tablist">
      <button
        type="button"
        role="tab"
        aria-selected={!onTranslateTab}
        className={onTranslateTab ? "" : "on"}
        onClick={() => p.onTab("optimize")}
      >
        {T.tabOptimize}
      </button>
      {showTranslateTab ? (
        <button
          type="button"
          role="tab"
          aria-selected={onTranslateTab}
          className={onTranslateTab ? "on" : ""}
          onClick={() => p.onTab("translate")}
        >
          {T.tabTranslate}
        </button>
      ) : null}
    </div>
  );
}

function TranslationBlock(p: ReviewDialogProps) {
  return (
    <div className="gs-polish-block">
      <div className="gs-polish-label">
        <span>{T.translation}</span>
        <span className="gs-polish-tag">{T.translationTag}</span>
        <span className="gs-polish-tools">
          <button
            type="button"
            className="gs-polish-tool"
            title={T.copyTranslation}
            aria-label={T.copyTranslation}
            onClick={p.onCopy}
          >
            <Copy size={14} aria-hidden />
          </button>
        </span>
      </div>
      <textarea
        className="gs-polish-after nowheel"
        spellCheck={false}
        value={p.translated}
        onChange={(e) => p.onTranslated(e.target.value)}
      />
    </div>
  );
}

/** The text before and the editable rewrite, with its tools: again, translate, wider. */
function RewriteBlocks(p: ReviewDialogProps & { translateTip: string }) {
  const { translateTip } = p;
  return (
    <>
      <div className="gs-polish-block">
        <div className="gs-polish-label">
          <span>{T.before}</span>
        </div>
        <textarea className="gs-polish-before" readOnly value={p.before} />
      </div>
      <div className="gs-polish-block">
        <div className="gs-polish-label">
          <span>{T.after}</span>
          <span className="gs-polish-tag">{T.afterTag}</span>
          <span className="gs-polish-tools">
            <button
              type="button"
              className={`gs-polish-tool${p.busyOptimize ? " busy" : ""}`}
              title={T.reoptimize}
              aria-label={T.reoptimize}
              disabled={p.busyOptimize || p.busyTranslate}
              onClick={p.onReoptimize}
            >
              <RotateCw size={14} aria-hidden />
            </button>
            <button
              type="button"
              className={`gs-polish-tool${p.busyTranslate ? " busy" : ""}`}
              title={translateTip}
              aria-label={translateTip}
              disabled={p.busyTranslate}
              onClick={p.onTranslate}
            >
              {p.busyTranslate ? (
                <Loader2 size={14} className="gs-polish-spin" aria-hidden />
              ) : (
                <Languages size={14} aria-hidden />
              )}
            </button>
            <button type="button" className="gs-polish-tool" onClick={() => p.onWide(!p.wide)}>
              {p.wide ? <Minimize2 size={14} aria-hidden /> : <Maximize2 size={14} aria-hidden />}
              {p.wide ? T.restore : T.enlarge}
            </button>
          </span>
        </div>
        <textarea
          className="gs-polish-after nowheel"
          spellCheck={false}
          value={p.optimized}
          onChange={(e) => p.onOptimized(e.target.value)}
        />
      </div>
    </>
  );
}
