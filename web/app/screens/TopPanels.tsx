import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Music } from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import { useResolvedSrc } from "../../canvas/storage/useResolvedSrc";
import { useShortcutStore } from "../../frame/shortcuts/shortcutStore";
import { keyCaps } from "../../frame/shortcuts/keyCaps";
import { MediaPreviewOverlay, TypeIcon, type ReaderType } from "../../canvas/nodes/Reader";
import { PANEL_TEXTS } from "./editorTexts";
import {
  colorClasses,
  formatArtifactTime,
  historyEntries,
  isClassOn,
  nodeThumbPath,
  nodeTitle,
  searchNodes,
  typeLabel,
} from "./topPanelData";

function PanelHead({ title, count }: { title: string; count?: number }) {
  return (
    <div className="tp-head">
      <span className="tp-title">{title}</span>
      {count && count > 0 ? <span className="tp-count">{count}</span> : null}
    </div>
  );
}

interface ArtifactThumbProps {
  path: string;
  type: string;
  title?: string;
}

/** A result's small picture; images and videos open the reader on a click. */
export function ArtifactThumb({ path, type, title }: ArtifactThumbProps) {
  const [open, setOpen] = useState(false);
  const src = useResolvedSrc(type === "audio" ? "" : path);
  if (!path) {
    return (
      <span className="tp-thumb">
        <TypeIcon type={type} />
      </span>
    );
  }
  if (type === "audio") {
    return (
      <span className="tp-thumb">
        <Music size={16} />
      </span>
    );
  }
  const video = type === "video";
  const show = (e: React.MouseEvent) => {
    e.stopPropagation();
    setOpen(true);
  };
  return (
    <>
      <button
        type="button"
        className="tp-thumb"
        title={video ? PANEL_TEXTS.playVideo : PANEL_TEXTS.viewImage}
        onClick={show}
      >
        {video ? (
          <>
            <video src={src} muted preload="metadata" />
            <span className="tp-play">▶</span>
          </>
        ) : (
          <img src={src} alt="" loading="lazy" draggable={false} />
        )}
      </button>
      <MediaPreviewOverlay
        open={open}
        path={path}
        type={(video ? "video" : "image") as ReaderType}
        title={title}
        onClose={() => setOpen(false)}
      />
    </>
  );
}

function Row({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <div
      role="button"
      tabIndex={0}
      className="tp-row"
      title={PANEL_TEXTS.focusNode}
      onClick={onClick}
      onKeyDown={(e) => {
        if (e.key === "Enter") onClick();
      }}
    >
      {children}
    </div>
  );
}

const useActiveCanvas = () =>
  useAppStore((s) => {
    const p = s.projects.find((x) => x.id === s.activeProjectId);
    return p?.canvases.find((c) => c.id === p.activeCanvasId) ?? null;
  });

export interface FocusPanelProps {
  onFocus: (nodeId: string) => void;
}

export function GenerationHistoryPanel({ onFocus }: FocusPanelProps) {
  const canvas = useActiveCanvas();
  const entries = useMemo(() => historyEntries(canvas), [canvas]);
  return (
    <div className="tp-panel">
      <PanelHead title={PANEL_TEXTS.history} count={entries.length} />
      <div className="tp-list">
        {entries.length === 0 ? <div className="tp-empty">{PANEL_TEXTS.historyEmpty}</div> : null}
        {entries.map((e) => (
          <Row key={e.key} onClick={() => onFocus(e.nodeId)}>
            <ArtifactThumb path={e.path} type={e.type} title={e.title} />
            <div className="tp-row-text">
              <div className="tp-row-title">{e.title}</div>
              <div className="tp-row-sub">
                {typeLabel(e.type)} · {formatArtifactTime(e.t)}
              </div>
            </div>
          </Row>
        ))}
      </div>
    </div>
  );
}

export function NodeSearchPanel({ onFocus }: FocusPanelProps) {
  const canvas = useActiveCanvas();
  const [query, setQuery] = useState("");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const found = useMemo(() => searchNodes(canvas, query), [canvas, query]);
  const typed = query.trim() !== "";
  return (
    <div className="tp-panel">
      <PanelHead title={PANEL_TEXTS.search} count={typed ? found.length : 0} />
      <input
        ref={field}
        className="tp-search"
        placeholder={PANEL_TEXTS.searchField}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <div className="tp-list">
        {found.length === 0 ? <div className="tp-empty">{PANEL_TEXTS.searchEmpty}</div> : null}
        {found.map((n) => (
          <Row key={n.id} onClick={() => onFocus(n.id)}>
            <ArtifactThumb path={nodeThumbPath(n)} type={n.type} title={nodeTitle(n)} />
            <div className="tp-row-text">
              <div className="tp-row-title">{nodeTitle(n)}</div>
              <div className="tp-row-sub">{typeLabel(n.type)}</div>
            </div>
          </Row>
        ))}
      </div>
    </div>
  );
}

export function ColorClassPanel() {
  const canvas = useActiveCanvas();
  const classes = useMemo(() => colorClasses(canvas), [canvas]);
  const pick = (ids: string[], on: boolean) =>
    useAppStore.getState().selectNodesByIds(on ? [] : ids);
  return (
    <div className="tp-panel">
      <PanelHead title={PANEL_TEXTS.colors} count={classes.length} />
      {classes.length === 0 ? <div className="tp-empty">{PANEL_TEXTS.colorsEmpty}</div> : null}
      <div className="tp-swatches">
        {classes.map((c) => {
          const on = isClassOn(c, canvas);
          return (
            <button
              type="button"
              key={c.color}
              className={on ? "tp-swatch on" : "tp-swatch"}
              data-color={c.color}
              title={PANEL_TEXTS.colorCount(c.nodeIds.length, on)}
              onClick={() => pick(c.nodeIds, on)}
            >
              <span className="tp-swatch-color" style={{ background: c.color }} />
              <span className="tp-swatch-count">{c.nodeIds.length}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function ShortcutsPanel() {
  // The list follows the user's overrides as they change in the settings.
  useShortcutStore((s) => s.overrides);
  const groups = useShortcutStore.getState().getGroupedList();
  return (
    <div className="tp-panel">
      <PanelHead title={PANEL_TEXTS.shortcuts} />
      <div className="tp-intro">{PANEL_TEXTS.shortcutsIntro}</div>
      <div className="tp-list">
        {groups.map((g) => (
          <div key={g.id} className="tp-sc-group">
            <div className="tp-sc-name">{g.name}</div>
            {g.items.map((item) => (
              <div key={item.id} className="tp-sc-row" title={item.desc}>
                <span className="tp-sc-label">{item.name}</span>
                {item.hasOverride ? (
                  <span className="tp-sc-mark">{PANEL_TEXTS.overridden}</span>
                ) : null}
                <span className="tp-keys">
                  {keyCaps(item.effectiveKey).map((cap, i) => (
                    <kbd key={i}>{cap}</kbd>
                  ))}
                </span>
              </div>
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
