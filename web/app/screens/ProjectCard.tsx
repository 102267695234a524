import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { createPortal } from "react-dom";
import { Check, MoreHorizontal } from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import { isStandBy } from "../../canvas/model/projectOps";
import type { Project } from "../../canvas/model/records";
import { markShown, resolveAssetUrl } from "../../canvas/storage/assets";
import { fsShowInExplorer } from "../../canvas/storage/fileAccess";
import { isDesktopShell, isRemoteFileMode } from "../../canvas/storage/modeFlags";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";
import { FRAME_TEXTS } from "../../frame/frameTexts";
import { messageOf } from "../../frame/messageOf";
import { cardDates, projectCover } from "./projectListFilter";
import { PROJECT_CARD_TEXTS as T } from "./viewTexts";
import "./projectCards.css";

/** The product word mark, its last letter in bold. */
export function WordMark({ className = "wordmark" }: { className?: string }) {
  const name = FRAME_TEXTS.productName;
  return (
    <span className={className}>
      {name.slice(0, -1)}
      <b>{name.slice(-1)}</b>
    </span>
  );
}

/** A stored value shown through the card's own folder (not the open project's). */
function useCoverUrl(dir: string | undefined, path: string): string {
  const [url, setUrl] = useState(path);
  useEffect(() => {
    let live = true;
    let shown = "";
    void resolveAssetUrl(dir, path).then((u) => {
      if (!live) return;
      if (u.startsWith("blob:")) markShown((shown = u), 1);
      setUrl(u);
    });
    return () => {
      live = false;
      if (shown) markShown(shown, -1);
    };
  }, [dir, path]);
  return url;
}

function CoverMedia({ dir, path, type }: { dir?: string; path: string; type: "image" | "video" }) {
  const url = useCoverUrl(dir, path);
  if (type === "video") return <video src={url} muted preload="metadata" />;
  return <img src={url} alt="" draggable={false} />;
}

export interface ProjectThumbProps {
  project: Project;
  dir?: string;
}

/** The project's cover: its latest image or video output, else the word mark. */
export function ProjectThumb({ project, dir }: ProjectThumbProps) {
  const cover = projectCover(project);
  return (
    <div className="project-thumb">
      {cover ? (
        <CoverMedia dir={dir} path={cover.path} type={cover.type} />
      ) : (
        <WordMark className="thumb-mark" />
      )}
    </div>
  );
}

export interface ProjectCardProps {
  project: Project;
  onOpen: (id: string) => void;
  onToast: (text: string) => void;
  batchMode?: boolean;
  checked?: boolean;
  onToggleCheck?: (id: string) => void;
}

type Ask = "delete" | "remove" | null;

/** A project as a card: opens it, or in batch mode checks it; its menu renames, shows, deletes. */
export function ProjectCard({
  project,
  onOpen,
  onToast,
  batchMode = false,
  checked = false,
  onToggleCheck,
}: ProjectCardProps) {
  const dir = useAppStore((s) => s.projectDirs[project.id]);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [ask, setAsk] = useState<Ask>(null);
  const { created, saved } = cardDates(project);

  const activate = () => {
    if (renaming !== null) return;
    if (batchMode) onToggleCheck?.(project.id);
    else onOpen(project.id);
  };
  const openMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    if (!batchMode) setMenuAt({ x: e.clientX, y: e.clientY });
  };
  const confirmRename = () => {
    const next = (renaming ?? "").trim();
    setRenaming(null);
    if (!next || next === project.name) return;
    useAppStore.getState().renameProject(project.id, next);
    onToast(T.renamed);
  };

  return (
    <div
      className={`project-card${checked ? " checked" : ""}`}
      data-project-id={project.id}
      role="button"
      tabIndex={0}
      onClick={activate}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) activate();
      }}
      onContextMenu={openMenu}
    >
      <ProjectThumb project={project} dir={dir} />
      {batchMode ? (
        <button
          type="button"
          className={`pc-check${checked ? " on" : ""}`}
          title={checked ? T.uncheck : T.check}
          onClick={(e) => {
            e.stopPropagation();
            onToggleCheck?.(project.id);
          }}
        >
          {checked ? <Check size={14} /> : null}
        </button>
      ) : (
        <button type="button" className="pc-more" title={T.more} onClick={openMenu}>
          <MoreHorizontal size={16} />
        </button>
      )}
      {renaming !== null ? (
        <RenameBox
          value={renaming}
          onChange={setRenaming}
          onCancel={() => setRenaming(null)}
          onConfirm={confirmRename}
        />
      ) : (
        <div className="project-name" title={project.name}>
          {project.name}
        </div>
      )}
      <div className="project-meta">
        {isStandBy(project) ? T.waitingForDesktop : T.canvasCount(project.canvases.length)}
      </div>
      <div className="project-meta">{T.dates(created, saved)}</div>
      {menuAt ? (
        <CardMenu
          at={menuAt}
          dir={dir}
          onClose={() => setMenuAt(null)}
          onRename={() => setRenaming(project.name)}
          onAsk={setAsk}
          onToast={onToast}
        />
      ) : null}
      {ask ? (
        <RemoveQuestion ask={ask} project={project} onDone={() => setAsk(null)} onToast={onToast} />
      ) : null}
    </div>
  );
}

function RenameBox(props: {
  value: string;
  onChange: (value: string) => void;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <div className="pc-rename" onClick={(e) => e.stopPropagation()}>
      <input
        autoFocus
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.nativeEvent.isComposing) return;
          if (e.key === "Enter") props.onConfirm();
          if (e.key === "Escape") props.onCancel();
        }}
      />
      <button type="button" className="ui-btn" onClick={props.onCancel}>
        {T.cancel}
      </button>
      <button
        type="button"
        className="ui-btn ui-btn-primary"
        disabled={!props.value.trim()}
        onClick={props.onConfirm}
      >
        {T.confirm}
      </button>
    </div>
  );
}

/** The card's menu at the pointer; a press outside it or Escape closes it. */
function CardMenu(props: {
  at: { x: number; y: number };
  dir: string | undefined;
  onClose: () => void;
  onRename: () => void;
  onAsk: (ask: Ask) => void;
  onToast: (text: string) => void;
}) {
  const { at, dir, onClose, onToast } = props;
  const menu = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (!menu.current?.contains(e.target as Node)) close.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
    };
    window.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey);
    };
  }, []);
  const pathTitle = isDesktopShell ? dir || T.notOnDisk : T.browserNoDir;
  // The phone cannot remove the folder, and would tell of a deletion that did not happen.
  const phone = isRemoteFileMode();
  const menuItem = (label: string, action: () => void, disabled = false, title?: string) => (
    <button
      type="button"
      className="pc-menu-item"
      disabled={disabled}
      title={title}
      onClick={() => {
        onClose();
        action();
      }}
    >
      {label}
    </button>
  );
  return createPortal(
    <div
      ref={menu}
      className="pc-menu"
      style={{ position: "fixed", left: at.x, top: at.y }}
      onClick={(e) => e.stopPropagation()}
    >
      {menuItem(T.rename, props.onRename)}
      {menuItem(
        T.openPath,
        () => void fsShowInExplorer(dir!).catch((e: unknown) => onToast(messageOf(e, String(e)))),
        !isDesktopShell || !dir,
        pathTitle,
      )}
      {menuItem(
        T.delete,
        () => props.onAsk("delete"),
        phone,
        phone ? T.deleteOnDesktop : undefined,
      )}
      {menuItem(T.remove, () => props.onAsk("remove"))}
    </div>,
    document.body,
  );
}

/** The question before the project is deleted with its folder, or taken off the list. */
function RemoveQuestion(props: {
  ask: NonNullable<Ask>;
  project: Project;
  onDone: () => void;
  onToast: (text: string) => void;
}) {
  const { ask, project, onToast } = props;
  const [busy, setBusy] = useState(false);
  const runAsk = async () => {
    if (busy) return;
    setBusy(true);
    try {
      if (ask === "delete") {
        await useAppStore.getState().hardDeleteProject(project.id);
        onToast(T.deleted);
      } else {
        useAppStore.getState().deleteProject(project.id);
        onToast(T.removed);
      }
    } finally {
      setBusy(false);
      props.onDone();
    }
  };
  return (
    <ConfirmDialog
      open
      danger={ask === "delete"}
      confirmText={busy ? T.busy : ask === "delete" ? T.deleteButton : T.removeButton}
      cancelText={T.cancel}
      onConfirm={() => void runAsk()}
      onCancel={() => {
        if (!busy) props.onDone();
      }}
    >
      <div className="pc-confirm-title">{ask === "delete" ? T.deleteTitle : T.removeTitle}</div>
      {ask === "delete" ? (
        <>
          {T.deleteBefore(project.name)}
          <b>{T.deleteBold}</b>
          {T.deleteAfter}
        </>
      ) : (
        T.removeQuestion(project.name)
      )}
    </ConfirmDialog>
  );
}
