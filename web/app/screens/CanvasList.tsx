import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { ChevronDown, Folder, MoreHorizontal, Trash2, X } from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import type { LoadedProject } from "../../canvas/storage/projectFormat";
import { CANVAS_LIST_TEXTS as T } from "./editorTexts";
import { canvasRows, groupCanvasRows, searchCanvasRows, type CanvasRow } from "./CanvasListGroups";

/** The drag data type of a canvas row; its value is the canvas id. */
export const CANVAS_DRAG_TYPE = "text/canvas-id";

/** An inline text field that saves on Enter or when it loses focus and cancels on Escape. */
function InlineField({
  initial,
  placeholder,
  onSave,
  onCancel,
}: {
  initial: string;
  placeholder?: string;
  onSave: (text: string) => void;
  onCancel: () => void;
}) {
  const [text, setText] = useState(initial);
  const done = useRef(false);
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    const trimmed = text.trim();
    if (save && trimmed) onSave(trimmed);
    else onCancel();
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === "Enter") finish(true);
    else if (e.key === "Escape") {
      e.stopPropagation();
      finish(false);
    }
  };
  return (
    <input
      className="cs-input"
      autoFocus
      value={text}
      placeholder={placeholder}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKey}
      onBlur={() => finish(true)}
      onClick={(e) => e.stopPropagation()}
    />
  );
}

const hasCanvasDrag = (e: DragEvent) => Array.from(e.dataTransfer.types).includes(CANVAS_DRAG_TYPE);

/** A folder's head, which takes a dragged canvas row into its folder. */
function GroupHead({ folder, removable }: { folder: string; removable: boolean }) {
  const [over, setOver] = useState(false);
  const onDrop = (e: DragEvent) => {
    setOver(false);
    const id = e.dataTransfer.getData(CANVAS_DRAG_TYPE);
    if (!id) return;
    e.preventDefault();
    useAppStore.getState().setCanvasFolder(id, folder);
  };
  return (
    <div
      className={over ? "cs-group-head drag-over" : "cs-group-head"}
      data-folder={folder}
      onDragOver={(e) => {
        if (!hasCanvasDrag(e)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "move";
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
    >
      <Folder size={14} />
      <span className="cs-group-name">{folder || T.ungrouped}</span>
      {removable ? (
        <button
          type="button"
          className="cs-icon"
          title={T.deleteEmptyFolder}
          onClick={() => useAppStore.getState().deleteCanvasFolder(folder)}
        >
          <Trash2 size={13} />
        </button>
      ) : null}
    </div>
  );
}

interface RowProps {
  row: CanvasRow;
  active: boolean;
  folders: readonly string[];
  canDelete: boolean;
  menuOpen: boolean;
  renaming: boolean;
  setMenu: (id: string | null) => void;
  setRenaming: (id: string | null) => void;
  onPicked: () => void;
}

function CanvasItem(props: RowProps) {
  const { row, active, folders, canDelete, menuOpen, renaming, setMenu, setRenaming, onPicked } =
    props;
  const store = useAppStore.getState;
  if (row.unreadable) {
    return (
      <div
        className="cs-item unreadable"
        title={T.unreadable}
        aria-disabled="true"
        data-canvas-id={row.id}
      >
        <span className="cs-name">{row.name}</span>
      </div>
    );
  }
  const moveTo = (folder: string) => {
    store().setCanvasFolder(row.id, folder);
    setMenu(null);
  };
  return (
    <div className="cs-row">
      <div
        className={active ? "cs-item on" : "cs-item"}
        data-canvas-id={row.id}
        draggable={!renaming}
        onDragStart={(e) => {
          e.dataTransfer.setData(CANVAS_DRAG_TYPE, row.id);
          e.dataTransfer.effectAllowed = "move";
        }}
        onClick={() => {
          if (renaming) return;
          store().switchCanvas(row.id);
          onPicked();
        }}
      >
        {renaming ? (
          <InlineField
            initial={row.name}
            onSave={(name) => {
              store().renameCanvas(row.id, name);
              setRenaming(null);
            }}
            onCancel={() => setRenaming(null)}
          />
        ) : (
          <span className="cs-name">{row.name}</span>
        )}
        <button
          type="button"
          className="cs-icon cs-more"
          title={T.rowActions}
          onClick={(e) => {
            e.stopPropagation();
            setMenu(menuOpen ? null : row.id);
          }}
        >
          <MoreHorizontal size={14} />
        </button>
      </div>
      {menuOpen ? (
        <div className="cs-menu" role="menu">
          <button
            type="button"
            onClick={() => {
              setMenu(null);
              setRenaming(row.id);
            }}
          >
            {T.rename}
          </button>
          {canDelete ? (
            <button
              type="button"
              className="cs-danger"
              onClick={() => {
                setMenu(null);
                store().deleteCanvas(row.id);
              }}
            >
              {T.remove}
            </button>
          ) : null}
          <div className="cs-menu-label">{T.moveTo}</div>
          <button type="button" onClick={() => moveTo("")}>
            {T.ungrouped}
          </button>
          {folders.map((f) => (
            <button type="button" key={f} onClick={() => moveTo(f)}>
              {f}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

/** The active project's canvases with their folders, behind a trigger with the canvas's name. */
export function CanvasList() {
  const project = useAppStore((s) => s.projects.find((p) => p.id === s.activeProjectId)) as
    LoadedProject | undefined;
  const [open, setOpen] = useState(false);
  const [input, setInput] = useState("");
  const [query, setQuery] = useState("");
  const [menu, setMenu] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [newFolder, setNewFolder] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);

  const close = () => {
    setOpen(false);
    setInput("");
    setQuery("");
    setMenu(null);
    setRenaming(null);
    setNewFolder(false);
  };

  useEffect(() => {
    if (!open) return;
    search.current?.focus();
    const onDown = (e: PointerEvent) => {
      if (root.current && e.target instanceof Node && !root.current.contains(e.target)) close();
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [open]);

  if (!project) return null;
  const active = project.canvases.find((c) => c.id === project.activeCanvasId);
  const folders = Array.isArray(project.folders) ? project.folders : [];
  const rows = canvasRows(project);
  const canDelete = project.canvases.length > 1;
  const item = (row: CanvasRow) => (
    <CanvasItem
      key={row.id}
      row={row}
      active={row.id === project.activeCanvasId}
      folders={folders}
      canDelete={canDelete}
      menuOpen={menu === row.id}
      renaming={renaming === row.id}
      setMenu={setMenu}
      setRenaming={setRenaming}
      onPicked={close}
    />
  );

  const body = () => {
    if (query !== "") {
      const found = searchCanvasRows(rows, query);
      return found.length ? found.map(item) : <div className="cs-empty">{T.noMatch}</div>;
    }
    return groupCanvasRows(rows, folders).map((g) => (
      <div className="cs-group" key={g.head ? `f:${g.folder}` : "rest"}>
        {g.head ? (
          <GroupHead folder={g.folder} removable={g.folder !== "" && g.rows.length === 0} />
        ) : null}
        {g.rows.map(item)}
      </div>
    ));
  };

  const follow = (text: string, composing: boolean) => {
    setInput(text);
    if (!composing) setQuery(text.trim());
  };

  return (
    <div className="cs-root" ref={root}>
      <button type="button" className="cs-trigger" onClick={() => (open ? close() : setOpen(true))}>
        <span className="cs-trigger-name">{active?.name || T.fallbackName}</span>
        <ChevronDown size={14} />
      </button>
      {open ? (
        <div className="cs-pop">
          <div className="cs-search">
            <input
              ref={search}
              placeholder={T.search}
              value={input}
              onChange={(e) => follow(e.target.value, (e.nativeEvent as InputEvent).isComposing)}
              onCompositionEnd={(e) => follow(e.currentTarget.value, false)}
            />
            {input ? (
              <button
                type="button"
                className="cs-icon"
                title={T.clearSearch}
                onClick={() => follow("", false)}
              >
                <X size={13} />
              </button>
            ) : null}
          </div>
          <div className="cs-list">{body()}</div>
          <div className="cs-foot">
            <button
              type="button"
              onClick={() => {
                useAppStore.getState().addCanvas();
                close();
              }}
            >
              {T.newCanvas}
            </button>
            {newFolder ? (
              <InlineField
                initial=""
                placeholder={T.folderName}
                onSave={(name) => {
                  useAppStore.getState().addCanvasFolder(name);
                  setNewFolder(false);
                }}
                onCancel={() => setNewFolder(false)}
              />
            ) : (
              <button type="button" onClick={() => setNewFolder(true)}>
                {T.newFolder}
              </button>
            )}
          </div>
        </div>
      ) : null}
    </div>
  );
}
