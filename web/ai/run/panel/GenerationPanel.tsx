// The media panel under a focused image, video or audio node: the reference strip, the prompt
// editor with its chips, and the row of model, parameters, skills, cost, polish and send.
import { useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { BookOpen, ChevronDown } from "lucide-react";
import { useAppStore } from "../../../canvas/model/appStore";
import { activeCanvas } from "../../../canvas/model/canvasChange";
import type { Canvas } from "../../../canvas/model/records";
import { pickDialect } from "../../catalogue/dialects";
import { findModel } from "../../catalogue/modelRegistry";
import { ModelPicker } from "../../picker/ModelPicker";
import { ParamsPopover } from "../../picker/ParamsPopover";
import { usePluginStore } from "../../pluginStore";
import { PromptPolish } from "../polish";
import { PromptEditor, type PromptEditorHandle } from "../promptEditor";
import type { MediaKind } from "../references";
import { CostElement } from "./CostElement";
import { modelOf, panelRefs, stripGroups } from "./panelModel";
import { RefStrip } from "./RefStrip";
import { SendButton } from "./SendButton";
import { PANEL_TEXTS as T } from "./texts";
import { TopBarRight } from "./TopBarRight";
import type { GenerationPanelProps } from "./types";
import { addUploadedRef } from "./upload";
import "./panel.css";

const EMPTY_CANVAS: Canvas = { id: "", name: "", nodes: [], edges: [] } as unknown as Canvas;
const ACCEPT: Record<MediaKind, string> = { image: "image/*", video: "video/*", audio: "audio/*" };
const FILE_KINDS: MediaKind[] = ["image", "video", "audio"];

export function GenerationPanel({
  node,
  expanded,
  onToggleExpand,
  onPreview,
}: GenerationPanelProps) {
  const canvas = useAppStore((s) => activeCanvas(s)) ?? EMPTY_CANVAS;
  const installed = usePluginStore((s) => s.installed);
  const model = modelOf(node);
  const editor = useRef<PromptEditorHandle | null>(null);
  const files = useRef<Partial<Record<MediaKind, HTMLInputElement | null>>>({});
  const [paramsOpen, setParamsOpen] = useState(false);
  const [skillOpen, setSkillOpen] = useState(false);
  const [menu, setMenu] = useState<{ kind: MediaKind; left: number; bottom: number } | null>(null);

  const groups = useMemo(() => stripGroups(canvas, node), [canvas, node]);
  const refs = useMemo(() => panelRefs(canvas, node), [canvas, node]);
  const dialect = useMemo(
    () =>
      pickDialect(usePluginStore.getState().getInstalledDialect(model), findModel(model)?.refMark),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- installed stands for the plug-in list that the store read inside answers from
    [installed, model],
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps -- installed stands for the plug-in list that the store read inside answers from
  const skills = useMemo(() => usePluginStore.getState().getKnowledgePlugins(), [installed]);
  const skillNames = useMemo(() => skills.map((c) => c.name), [skills]);
  const update = useAppStore.getState().updateNode;

  const openMenu = (kind: MediaKind, slot: HTMLElement) => {
    const r = slot.getBoundingClientRect();
    setMenu({ kind, left: r.left, bottom: window.innerHeight - r.top + 8 });
  };
  const choose = (how: "upload" | "asset" | "canvas") => {
    if (!menu) return;
    const { kind } = menu;
    setMenu(null);
    const s = useAppStore.getState();
    if (how === "upload") files.current[kind]?.click();
    else if (how === "asset") {
      s.setRefPick({ mode: "asset", nodeId: node.id, kind });
      s.setAssetPanelOpen(true);
    } else s.setRefPick({ mode: "canvas", nodeId: node.id, kind });
  };

  return (
    <div className="gs-panel">
      <div className="gs-topbar">
        {groups.length > 0 ? (
          <>
            <RefStrip
              node={node}
              canvas={canvas}
              groups={groups}
              expanded={expanded}
              onPreview={onPreview}
              onAdd={openMenu}
            />
            <div className="gs-topbar-divider" />
          </>
        ) : null}
        <TopBarRight node={node} expanded={expanded} onToggleExpand={onToggleExpand} />
        <RefFileInputs nodeId={node.id} files={files} />
      </div>
      <PromptEditor
        ref={editor}
        nodeId={node.id}
        prompt={node.prompt ?? ""}
        refs={refs}
        skills={skills}
        skillNames={skillNames}
        dialect={dialect}
        isAudio={node.type === "audio"}
        paramsOpen={paramsOpen}
        onSkillPickerChange={setSkillOpen}
        onPreview={(m) =>
          onPreview({
            path: m.src,
            title: m.title,
            type: m.kind === "text" ? undefined : m.kind,
          })
        }
      />
      <div className="gs-row">
        <ModelPicker node={node} nodeDef={{ mediaType: node.type }} updateNode={update} />
        <ParamsButton node={node} open={paramsOpen} onOpen={setParamsOpen} update={update} />
        <button
          type="button"
          className={`gs-skill-btn nodrag${skillOpen ? " open" : ""}`}
          disabled={skills.length === 0}
          title={skills.length > 0 ? T.skillTip : T.skillNone}
          onClick={(e) => {
            e.stopPropagation();
            editor.current?.openSkillPickerFrom(e.currentTarget);
          }}
        >
          <BookOpen size={14} />
        </button>
        <CostElement node={node} />
        <span className="gs-row-spacer" />
        <PromptPolish
          node={node}
          panelRefs={refs}
          onAdopted={(prompt) => editor.current?.setText(prompt)}
        />
        <SendButton node={node} />
      </div>
      {menu ? <AddRefMenu at={menu} onChoose={choose} onClose={() => setMenu(null)} /> : null}
    </div>
  );
}

/** The hidden file inputs behind the reference strip's "upload", one per media kind. */
function RefFileInputs(props: {
  nodeId: string;
  files: { current: Partial<Record<MediaKind, HTMLInputElement | null>> };
}) {
  return (
    <>
      {FILE_KINDS.map((kind) => (
        <input
          key={kind}
          ref={(el) => void (props.files.current[kind] = el)}
          type="file"
          className="gs-hidden-file"
          data-kind={kind}
          accept={ACCEPT[kind]}
          hidden
          onChange={(e) => {
            const input = e.currentTarget;
            const file = input.files?.[0];
            // Cleared so that choosing the same file again is a change too.
            input.value = "";
            if (file) void addUploadedRef(props.nodeId, kind, file);
          }}
        />
      ))}
    </>
  );
}

/** The parameters button and the pop-over it opens; without a model there is nothing to set. */
function ParamsButton({
  node,
  open,
  onOpen,
  update,
}: {
  node: GenerationPanelProps["node"];
  open: boolean;
  onOpen: (open: boolean) => void;
  update: Parameters<typeof ParamsPopover>[0]["update"];
}) {
  const hasModel = modelOf(node) !== "";
  return (
    <span className="gs-params-wrap">
      <button
        type="button"
        className={`gs-model-btn gs-params-btn nodrag${open ? " open" : ""}`}
        disabled={!hasModel}
        title={hasModel ? T.paramsTip : T.paramsNoModel}
        onClick={() => onOpen(!open)}
      >
        <span>{T.params}</span>
        <ChevronDown size={12} />
      </button>
      {open && hasModel ? (
        <>
          <div className="gs-pop-backdrop" onClick={() => onOpen(false)} />
          <div className="gs-params-anchor">
            <ParamsPopover node={node} update={update} />
          </div>
        </>
      ) : null}
    </span>
  );
}

/** Where a new reference comes from: an upload, the asset library or the canvas. */
function AddRefMenu({
  at,
  onChoose,
  onClose,
}: {
  at: { left: number; bottom: number };
  onChoose: (how: "upload" | "asset" | "canvas") => void;
  onClose: () => void;
}) {
  return createPortal(
    <>
      <div className="gs-pop-backdrop" onClick={() => onClose()} />
      <div
        className="fb-menu nodrag gs-add-menu"
        style={{
          position: "fixed",
          left: at.left,
          bottom: at.bottom,
          top: "auto",
          transform: "none",
        }}
      >
        <button type="button" onClick={() => onChoose("upload")}>
          {T.menuUpload}
        </button>
        <button type="button" onClick={() => onChoose("asset")}>
          {T.menuAsset}
        </button>
        <button type="button" onClick={() => onChoose("canvas")}>
          {T.menuCanvas}
        </button>
      </div>
    </>,
    document.body,
  );
}
