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
  const [busy, setBusy] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const { created, saved } = cardDates(project);

  useEffect(() => {
    if (!menuAt) return;
    const onDown = (e: MouseEvent) => {
      if (!menu.current?.contains(e.target as Node)) setMenuAt(null);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setMenuAt(null);
    };
    window.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey);
    };
  }, [menuAt]);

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
      setAsk(null);
    }
  };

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
        setMenuAt(null);
        action();
      }}
    >
      {label}
    </button>
  );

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
        <div className="pc-rename" onClick={(e) => e.stopPropagation()}>
          <input
            autoFocus
            value={renaming}
            onChange={(e) => setRenaming(e.target.value)}
            onKeyDown={(e) => {
              if (e.nativeEvent.isComposing) return;
              if (e.key === "Enter") confirmRename();
              if (e.key === "Escape") setRenaming(null);
            }}
          />
          <button type="button" className="ui-btn" onClick={() => setRenaming(null)}>
            {T.cancel}
          </button>
          <button
            type="button"
            className="ui-btn ui-btn-primary"
            disabled={!renaming.trim()}
            onClick={confirmRename}
          >
            {T.confirm}
          </button>
        </div>
      ) : (
        <div className="project-name" title={project.name}>
          {project.name}
        </div>
      )}
      <div className="project-meta">
        {isStandBy(project) ? T.waitingForDesktop : T.canvasCount(project.canvases.length)}
      </div>
      <div className="project-meta">{T.dates(created, saved)}</div>
      {menuAt
        ? createPortal(
            <div
              ref={menu}
              className="pc-menu"
              style={{ position: "fixed", left: menuAt.x, top: menuAt.y }}
              onClick={(e) => e.stopPropagation()}
            >
              {menuItem(T.rename, () => setRenaming(project.name))}
              {menuItem(
                T.openPath,
                () =>
                  void fsShowInExplorer(dir!).catch((e: unknown) =>
                    onToast(e instanceof Error ? e.message : String(e)),
                  ),
                !isDesktopShell || !dir,
                pathTitle,
              )}
              {menuItem(
                T.delete,
                () => setAsk("delete"),
                phone,
                phone ? T.deleteOnDesktop : undefined,
              )}
              {menuItem(T.remove, () => setAsk("remove"))}
            </div>,
            document.body,
          )
        : null}
      {ask ? (
        <ConfirmDialog
          open
          danger={ask === "delete"}
          confirmText={busy ? T.busy : ask === "delete" ? T.deleteButton : T.removeButton}
          cancelText={T.cancel}
          onConfirm={() => void runAsk()}
          onCancel={() => {
            if (!busy) setAsk(null);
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
      ) : null}
    </div>
  );
}
