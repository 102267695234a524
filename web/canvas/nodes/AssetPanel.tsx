// The project's asset library: the media files of the project folder and the favourites, by
// kind, with search, selection, categories and permanent deletion; items go to the canvas, to a
// node's references or to a storyboard group. It starts fresh on every opening.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import {
  Check,
  FileText,
  FolderOpen,
  LocateFixed,
  RefreshCw,
  Star,
  Tag,
  Trash2,
} from "lucide-react";
import { Modal } from "../../frame/shells/Modal";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";
import { isMobileMode } from "../../frame/runMode";
import { PopupMenu, type PopupMenuItem } from "../view/menus/PopupMenu";
import { useAppStore, type AppStore } from "../model/appStore";
import type { AssetKind } from "../model/records";
import { scanAssets, type Asset } from "../storage/assets";
import { fsShowInExplorer } from "../storage/fileAccess";
import { isDesktopShell, isDiskMode } from "../storage/modeFlags";
import { projectPath } from "../storage/paths";
import { useResolvedSrc } from "../storage/useResolvedSrc";
import {
  ALL_CATEGORIES,
  assetItems,
  favoriteItems,
  initialKind,
  isUrlPath,
  mediaOfKind,
  movePaths,
  nodeIndex,
  nodesUsing,
  pickMissText,
  searchItems,
  type AssetItem,
  type NodeRef,
} from "./assetPanelLists";
import { ASSET_KIND_TABS, ASSET_PANEL_TEXTS as T } from "./mediaTexts";
import { ReasonButton } from "../../frame/ReasonButton";
import "./AssetPanel.css";
import { activeProjectDir } from "../model/canvasChange";
import { LAYERS } from "../../frame/shells/layers";

type Tab = "all" | "fav";
const NEW_CATEGORY = "__new__";
const MENU_SHIFT = 150;

interface DeleteRequest {
  paths: string[];
  deadOnly: boolean;
}
interface MenuAt {
  x: number;
  y: number;
}

const activeProject = (s: AppStore) => s.projects.find((p) => p.id === s.activeProjectId) ?? null;
const projectDirOf = (s: AppStore) => activeProjectDir(s) ?? null;
const under = (el: Element): MenuAt => {
  const r = el.getBoundingClientRect();
  return { x: r.right - MENU_SHIFT, y: r.bottom + 4 };
};

function AssetKindBar({
  kind,
  onKind,
  query,
  onQuery,
}: {
  kind: AssetKind;
  onKind: (k: AssetKind) => void;
  query: string;
  onQuery: (q: string) => void;
}) {
  return (
    <div className="ui-subrow ap-kindbar">
      {ASSET_KIND_TABS.map((t) => (
        <button
          key={t.id}
          type="button"
          className={t.id === kind ? "ui-kind on" : "ui-kind"}
          onClick={() => onKind(t.id)}
        >
          {t.label}
        </button>
      ))}
      <input
        className="ap-search"
        type="search"
        value={query}
        placeholder={T.search}
        onChange={(e) => onQuery(e.currentTarget.value)}
      />
    </div>
  );
}

interface CellProps {
  item: AssetItem;
  selected: boolean;
  favorite: boolean;
  moveOpen: boolean;
  canOpenFolder: boolean;
  source: NodeRef | undefined;
  onToggle: () => void;
  onUse: () => void;
  onFavorite: () => void;
  onMove: (at: MenuAt) => void;
  onOpenFolder: () => void;
  onLocate: () => void;
  onDelete: () => void;
}

function AssetPreview({ item }: { item: AssetItem }) {
  const src = useResolvedSrc(item.kind === "images" || item.kind === "video" ? item.path : "");
  if (item.kind === "images") return <img className="ap-thumb" src={src} alt="" loading="lazy" />;
  if (item.kind === "video")
    return <video className="ap-thumb" src={src || undefined} muted preload="metadata" />;
  return (
    <div className="ap-filebox">
      <FileText size={22} />
      <span>{item.display}</span>
    </div>
  );
}

function AssetCell(p: CellProps) {
  const { item } = p;
  const act =
    (fn: (e: MouseEvent<HTMLButtonElement>) => void) => (e: MouseEvent<HTMLButtonElement>) => {
      e.stopPropagation();
      fn(e);
    };
  const cls = `ap-cell${p.selected ? " sel" : ""}${item.dead ? " dead" : ""}`;
  return (
    <div
      className={cls}
      title={item.dead ? T.deadTitle : item.display}
      data-path={item.path}
      onClick={() => {
        if (!item.dead) p.onToggle();
      }}
      onDoubleClick={() => {
        if (!item.dead) p.onUse();
      }}
    >
      {item.dead ? (
        <div className="ap-filebox ap-missing">
          <FileText size={22} />
          <span>{T.missing}</span>
        </div>
      ) : (
        <AssetPreview item={item} />
      )}
      {item.dead ? null : (
        <span className={p.selected ? "ap-check on" : "ap-check"}>
          <Check size={12} />
        </span>
      )}
      <div className="ap-name">{item.display}</div>
      <div className="ap-acts">
        {item.dead ? (
          <button type="button" title={T.removeRecord} onClick={act(p.onDelete)}>
            <Trash2 size={13} />
          </button>
        ) : (
          <>
            <button
              type="button"
              className={p.favorite ? "on" : undefined}
              title={p.favorite ? T.unfavorite : T.favorite}
              onClick={act(p.onFavorite)}
            >
              <Star size={13} />
            </button>
            {p.favorite ? (
              <button
                type="button"
                className={p.moveOpen ? "on" : undefined}
                title={T.moveTo}
                onClick={act((e) => p.onMove(under(e.currentTarget)))}
              >
                <Tag size={13} />
              </button>
            ) : null}
            {p.canOpenFolder ? (
              <button type="button" title={T.openFolder} onClick={act(p.onOpenFolder)}>
                <FolderOpen size={13} />
              </button>
            ) : null}
            {p.source ? (
              <button type="button" title={T.locate} onClick={act(p.onLocate)}>
                <LocateFixed size={13} />
              </button>
            ) : null}
            <button
              type="button"
              className="danger"
              title={T.deleteForever}
              onClick={act(p.onDelete)}
            >
              <Trash2 size={13} />
            </button>
          </>
        )}
      </div>
    </div>
  );
}

function CategoryField({
  initial,
  onCommit,
  onCancel,
}: {
  initial: string;
  onCommit: (text: string) => void;
  onCancel: () => void;
}) {
  const [text, setText] = useState(initial);
  // Enter commits and the field then loses focus: only the first of the two counts.
  const done = useRef(false);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(text);
    else onCancel();
  };
  return (
    <input
      className="ap-catfield"
      autoFocus
      value={text}
      placeholder={T.categoryPlaceholder}
      onChange={(e) => setText(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish(true);
        else if (e.key === "Escape") {
          e.stopPropagation();
          finish(false);
        }
      }}
      onBlur={() => finish(true)}
    />
  );
}

function Categories({
  kind,
  filter,
  onFilter,
}: {
  kind: AssetKind;
  filter: string;
  onFilter: (name: string) => void;
}) {
  const categories = useAppStore((s) => activeProject(s)?.assetCategories);
  const [editing, setEditing] = useState<string | null>(null);
  const [menu, setMenu] = useState<(MenuAt & { name: string }) | null>(null);
  const names = (Array.isArray(categories) ? categories : [])
    .filter((c) => c.kind === kind)
    .map((c) => c.name);
  const s = () => useAppStore.getState();

  const commit = (old: string, text: string) => {
    setEditing(null);
    const name = text.trim();
    if (!name) return;
    if (old === NEW_CATEGORY) s().addAssetCategory(name, kind);
    else if (name !== old) s().renameAssetCategory(kind, old, name);
  };
  const menuItems = (name: string): PopupMenuItem[] => [
    { label: T.rename, onClick: () => setEditing(name) },
    {
      label: T.deleteCategory,
      danger: true,
      onClick: () => {
        s().deleteAssetCategory(kind, name);
        if (filter === name) onFilter(ALL_CATEGORIES);
      },
    },
  ];

  return (
    <div className="ap-cats">
      <button
        type="button"
        className={filter === ALL_CATEGORIES ? "ap-cat on" : "ap-cat"}
        onClick={() => onFilter(ALL_CATEGORIES)}
      >
        {T.all}
      </button>
      {names.map((name) =>
        editing === name ? (
          <CategoryField
            key={name}
            initial={name}
            onCommit={(text) => commit(name, text)}
            onCancel={() => setEditing(null)}
          />
        ) : (
          <div
            key={name}
            className={filter === name ? "ap-catrow on" : "ap-catrow"}
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu({ name, x: e.clientX, y: e.clientY });
            }}
          >
            <button type="button" className="ap-catname" onClick={() => onFilter(name)}>
              {name}
            </button>
            <button
              type="button"
              className="ap-catmore"
              title={T.more}
              onClick={(e) => setMenu({ name, ...under(e.currentTarget) })}
            >
              ⋯
            </button>
          </div>
        ),
      )}
      {editing === NEW_CATEGORY ? (
        <CategoryField
          initial=""
          onCommit={(text) => commit(NEW_CATEGORY, text)}
          onCancel={() => setEditing(null)}
        />
      ) : (
        <button type="button" className="ap-cat ap-catnew" onClick={() => setEditing(NEW_CATEGORY)}>
          {T.newCategory}
        </button>
      )}
      <PopupMenu
        open={!!menu}
        pos={menu ?? { x: 0, y: 0 }}
        items={menu ? menuItems(menu.name) : []}
        onClose={() => setMenu(null)}
      />
    </div>
  );
}

export function AssetPanel() {
  const project = useAppStore(activeProject);
  const dir = useAppStore(projectDirOf);
  const assetsVersion = useAppStore((s) => s.assetsVersion);
  const [tab, setTab] = useState<Tab>("all");
  const [kind, setKind] = useState<AssetKind>(() => {
    const pick = useAppStore.getState().refPick;
    return initialKind(pick?.mode === "asset" ? pick.kind : null);
  });
  const [category, setCategory] = useState(ALL_CATEGORIES);
  const [scanned, setScanned] = useState<Asset[] | null>(null);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [delReq, setDelReq] = useState<DeleteRequest | null>(null);
  const [moveMenu, setMoveMenu] = useState<(MenuAt & { path: string }) | null>(null);
  const scanSeq = useRef(0);
  const store = () => useAppStore.getState();
  const close = () => store().setAssetPanelOpen(false);
  const disk = isDiskMode();

  const rescan = useCallback(
    (clear: boolean) => {
      const seq = ++scanSeq.current;
      if (!disk || !dir) {
        setScanned([]);
        return;
      }
      if (clear) setScanned(null);
      void scanAssets(dir)
        .catch(() => [] as Asset[])
        .then((list) => {
          if (seq === scanSeq.current) setScanned(list);
        });
    },
    [disk, dir],
  );

  useEffect(() => rescan(false), [rescan, assetsVersion]);
  // A scan still running when the panel closes is dropped.
  useEffect(
    () => () => {
      scanSeq.current++;
    },
    [],
  );
  useEffect(() => {
    const onFocus = () => rescan(true);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [rescan]);

  const nodes = useMemo(() => nodeIndex(project), [project]);
  const favorites = project?.favorites;
  const favoritePaths = useMemo(
    () => new Set((Array.isArray(favorites) ? favorites : []).map((f) => f.path)),
    [favorites],
  );
  const items = useMemo(() => {
    const list =
      tab === "all"
        ? assetItems(scanned ?? [], kind, nodes)
        : favoriteItems(favorites, { kind, category, disk, scanned }, nodes);
    return searchItems(list, query);
  }, [tab, scanned, kind, nodes, favorites, category, disk, query]);

  const switchTab = (next: string) => {
    setTab(next === "fav" ? "fav" : "all");
    setSelected(new Set());
    setMoveMenu(null);
  };
  const switchKind = (next: AssetKind) => {
    setKind(next);
    setCategory(ALL_CATEGORIES);
  };
  const toggle = (path: string) =>
    setSelected((sel) => {
      const next = new Set(sel);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  const use = (list: AssetItem[]) => {
    const s = store();
    const picks = list.map((i) => ({ path: i.path, kind: i.kind, title: i.display }));
    const refPick = s.refPick;
    if (refPick?.mode === "asset") {
      const hit = list.find((i) => mediaOfKind(i.kind) === refPick.kind);
      if (!hit) {
        s.showToast(pickMissText(refPick.kind));
        return;
      }
      if (s.applyRefPick(refPick.nodeId, refPick.kind, hit.path)) {
        s.setRefPick(null);
        close();
      }
      return;
    }
    const groupPick = s.groupAddPick;
    if (groupPick?.mode === "asset") {
      if (s.addAssetsToGroup(groupPick.groupId, picks) === 0) s.showToast(T.groupImagesOnly);
      s.setGroupAddPick(null);
      close();
      return;
    }
    if (s.addAssetsToCanvas(picks) > 0) close();
  };

  const confirmDelete = async () => {
    const req = delReq;
    setDelReq(null);
    if (!req) return;
    if (req.deadOnly) {
      store().removeFavorites(req.paths);
      return;
    }
    await store().deleteAssetsPermanent(req.paths);
    setSelected((sel) => new Set([...sel].filter((p) => !req.paths.includes(p))));
    rescan(false);
  };

  const moveItems: PopupMenuItem[] = moveMenu
    ? [
        "",
        ...(project?.assetCategories ?? []).filter((c) => c.kind === kind).map((c) => c.name),
      ].map((name) => ({
        label: name || T.uncategorized,
        onClick: () => store().setFavoriteCategory(movePaths(selected, moveMenu.path), name),
      }))
    : [];

  const chosen = items.filter((i) => selected.has(i.path));
  const phone = isMobileMode();
  const inUse = delReq && !delReq.deadOnly ? nodesUsing(project, delReq.paths) : 0;

  let body;
  if (tab === "all" && scanned === null) body = <div className="ui-empty">{T.scanning}</div>;
  else if (items.length === 0)
    body = (
      <div className="ui-empty">
        {tab === "fav" ? T.noFavorites : isDesktopShell ? T.noAssetsDesktop : T.noAssetsBrowser}
      </div>
    );
  else
    body = (
      <div className="ap-grid">
        {items.map((item) => (
          <AssetCell
            key={item.path}
            item={item}
            selected={selected.has(item.path)}
            favorite={favoritePaths.has(item.path)}
            moveOpen={moveMenu?.path === item.path}
            canOpenFolder={isDesktopShell && !!dir && !isUrlPath(item.path)}
            source={item.nodeId ? nodes.get(item.nodeId) : undefined}
            onToggle={() => toggle(item.path)}
            onUse={() => use([item])}
            onFavorite={() =>
              store().toggleFavoritePath({
                path: item.path,
                kind: item.kind,
                title: item.display,
                nodeId: item.nodeId,
                canvasId: item.canvasId,
              })
            }
            onMove={(at) =>
              setMoveMenu((m) => (m?.path === item.path ? null : { path: item.path, ...at }))
            }
            onOpenFolder={() => {
              try {
                void fsShowInExplorer(projectPath(dir!, item.path)).catch((error) =>
                  console.warn(T.openFolderFailed, item.path, error),
                );
              } catch (error) {
                console.warn(T.openFolderFailed, item.path, error);
              }
            }}
            onLocate={() => {
              const ref = item.nodeId ? nodes.get(item.nodeId) : undefined;
              if (ref && item.nodeId) store().focusNode(ref.canvasId, item.nodeId);
            }}
            onDelete={() => setDelReq({ paths: [item.path], deadOnly: item.dead })}
          />
        ))}
      </div>
    );

  return (
    <Modal
      width={880}
      zIndex={phone ? LAYERS.phoneDialog : LAYERS.dialog}
      panelClassName={phone ? "asset-panel m-assets" : "asset-panel"}
      tabs={[
        { id: "all", label: T.tabAll },
        { id: "fav", label: T.tabFav },
      ]}
      activeTab={tab}
      onTabChange={switchTab}
      headExtra={
        <button type="button" className="ap-rescan" title={T.rescan} onClick={() => rescan(true)}>
          <RefreshCw size={14} />
        </button>
      }
      onClose={close}
      footer={
        <div className="ap-foot">
          <span className="ap-count">{T.selected(selected.size)}</span>
          <span className="ap-foot-gap" />
          {selected.size > 0 ? (
            <button
              type="button"
              className="ui-btn ui-btn-danger"
              onClick={() => setDelReq({ paths: [...selected], deadOnly: false })}
            >
              {T.delete}
            </button>
          ) : null}
          <ReasonButton
            className="ui-btn ui-btn-primary"
            reason={chosen.length === 0 ? T.pickFirst : ""}
            onClick={() => use(chosen)}
          >
            {T.confirm}
          </ReasonButton>
        </div>
      }
    >
      <AssetKindBar kind={kind} onKind={switchKind} query={query} onQuery={setQuery} />
      <div className="ap-main">
        {tab === "fav" ? <Categories kind={kind} filter={category} onFilter={setCategory} /> : null}
        <div className="ap-list">{body}</div>
      </div>
      <PopupMenu
        open={!!moveMenu}
        pos={moveMenu ?? { x: 0, y: 0 }}
        items={moveItems}
        minWidth={88}
        onClose={() => setMoveMenu(null)}
      />
      <ConfirmDialog
        open={!!delReq}
        danger
        confirmText={delReq?.deadOnly ? T.removeRecordButton : T.deleteButton}
        warning={inUse > 0 ? T.inUseWarning(inUse) : undefined}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDelReq(null)}
      >
        {delReq?.deadOnly ? T.removeRecordQuestion : T.deleteQuestion(delReq?.paths.length ?? 0)}
      </ConfirmDialog>
    </Modal>
  );
}
