// The facts of one node's current output and what its last generation sent. It only reads:
// the one thing it changes is `propsNodeId`, when it closes.
import { useEffect, useState } from "react";
import { modelAlias, modelProviderName } from "../model/generationSeam";
import { Modal } from "../../frame/shells/Modal";
import { useAppStore, type AppStore } from "../model/appStore";
import type { CanvasNode } from "../model/records";
import { resolveAssetUrl } from "../storage/assets";
import { fsStat } from "../storage/fileAccess";
import { isDesktopShell } from "../storage/modeFlags";
import { projectPath } from "../storage/paths";
import { PROPS_TEXTS } from "./mediaTexts";
import {
  currentOutput,
  isProjectFile,
  propsRows,
  submitRows,
  type CatalogueNames,
  type FileFacts,
  type PropsRow,
} from "./PropsDialogRows";
import "./NodePropsDialog.css";
import { activeProjectDir } from "../model/canvasChange";
import { LAYERS } from "../../frame/shells/layers";

const NAMES: CatalogueNames = {
  providerName: (id) => modelProviderName(id),
  alias: (id) => modelAlias(id),
};

function selectNode(s: AppStore): CanvasNode | null {
  const project = s.projects.find((p) => p.id === s.activeProjectId);
  const canvas = project?.canvases.find((c) => c.id === project.activeCanvasId);
  return canvas?.nodes.find((n) => n.id === s.propsNodeId) ?? null;
}

const projectDirOf = (s: AppStore) => activeProjectDir(s) ?? null;

function measure(type: string, url: string): Promise<string> {
  return new Promise((resolve) => {
    const done = (w: number, h: number) => resolve(w > 0 ? `${w} × ${h}` : "");
    if (type === "image") {
      const img = new Image();
      img.onload = () => done(img.naturalWidth, img.naturalHeight);
      img.onerror = () => resolve("");
      img.src = url;
    } else if (type === "video") {
      const video = document.createElement("video");
      video.preload = "metadata";
      video.muted = true;
      video.onloadedmetadata = () => done(video.videoWidth, video.videoHeight);
      video.onerror = () => resolve("");
      video.src = url;
    } else resolve("");
  });
}

/** Size, time and dimensions of the output, gathered once per opening. */
function useFileFacts(node: CanvasNode | null, dir: string | null): FileFacts {
  const [facts, setFacts] = useState<FileFacts>({});
  const output = node ? currentOutput(node) : "";
  const type = node?.type ?? "";
  useEffect(() => {
    if (!output) return;
    let open = true;
    const add = (part: FileFacts) => {
      if (open) setFacts((f) => ({ ...f, ...part }));
    };
    if (isDesktopShell && dir && isProjectFile(output)) {
      let full: string | null = null;
      try {
        full = projectPath(dir, output);
      } catch {
        // a stored value that would leave the folder has no facts
      }
      if (full)
        void fsStat(full).then((stat) => {
          if (stat) add({ size: stat.size, mtime: stat.mtime ?? undefined });
        });
    }
    void resolveAssetUrl(dir, output)
      .then((url) => measure(type, url))
      .then((dims) => {
        if (dims) add({ dims });
      });
    return () => {
      open = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per opening: the frame mounts a fresh dialog for every node id
  }, []);
  return facts;
}

function Rows({ rows, wide = false }: { rows: PropsRow[]; wide?: boolean }) {
  return (
    <div className="props-grid">
      {rows.map((r, i) => (
        <div className="props-row" key={`${i}-${r.key}`}>
          <span className={wide ? "props-k props-k-wide" : "props-k"}>{r.key}</span>
          <span className="props-v" title={r.value}>
            {r.value}
          </span>
        </div>
      ))}
    </div>
  );
}

export function NodePropsDialog() {
  const node = useAppStore(selectNode);
  const dir = useAppStore(projectDirOf);
  const facts = useFileFacts(node, dir);

  if (!node) return null;
  const submitted = submitRows(node);
  const close = () => useAppStore.getState().setPropsNode(null);
  return (
    <Modal
      title={PROPS_TEXTS.title}
      width={420}
      zIndex={LAYERS.toolDialog}
      panelClassName="props-dialog"
      onClose={close}
      onEscape={close}
    >
      <Rows rows={propsRows(node, facts, NAMES)} />
      <div className="props-sec-title">{PROPS_TEXTS.submitted}</div>
      {submitted ? (
        <Rows rows={submitted} wide />
      ) : (
        <div className="props-empty">{PROPS_TEXTS.notSubmitted}</div>
      )}
    </Modal>
  );
}
