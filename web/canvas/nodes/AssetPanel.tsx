// The project's asset library: the media files of the project folder and the favourites, by
// kind, with search, selection, categories and permanent deletion; items go to the canvas, to a
// node's references or to a storyboard group. It starts fresh on every opening.
import { useMemo, useState } from "react";
import { RefreshCw } from "lucide-react";
import { Modal } from "../../frame/shells/Modal";
import { ConfirmDialog } from "../../frame/shells/ConfirmDialog";
import { isMobileMode } from "../../frame/runMode";
import { PopupMenu, type PopupMenuItem } from "../view/menus/PopupMenu";
import { useAppStore, type AppStore } from "../model/appStore";
import type { AssetKind } from "../model/records";
import { fsShowInExplorer } from "../storage/fileAccess";
import { isDesktopShell, isDiskMode } from "../storage/modeFlags";
import { projectPath } from "../storage/paths";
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
import { AssetCell, type MenuAt } from "./AssetCell";
import { Categories } from "./AssetCategories";
import { ASSET_KIND_TABS, ASSET_PANEL_TEXTS as T } from "./mediaTexts";
import { useAssetScan } from "./useAssetScan";
import { ReasonButton } from "../../frame/ReasonButton";
import "./AssetPanel.css";
import { activeProjectDir, findProject } from "../model/canvasChange";
import { LAYERS } from "../../frame/shells/layers";

type Tab = "all" | "fav";
type MoveMenu = MenuAt & { path: string };

interface DeleteRequest {
  paths: string[];
  deadOnly: boolean;
}

const activeProject = (s: AppStore) => findProject(s) ?? null;
const projectDirOf = (s: AppStore) => activeProjectDir(s) ?? null;
const store = () => useAppStore.getState();
const close = () => store().setAssetPanelOpen(false);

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

/** The chosen files go to the reference being picked, the group being filled, or the canvas. */
function sendChosen(list: AssetItem[]): void {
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
}

function openFolder(dir: string, item: AssetItem): void {
  try {
    void fsShowInExplorer(projectPath(dir, item.path)).catch((error) =>
      console.warn(T.openFolderFailed, item.path, error),
    );
  } catch (error) {
    console.warn(T.openFolderFailed, item.path, error);
  }
}

function AssetGrid({
  items,
  selected,
  favoritePaths,
  moveMenu,
  dir,
  nodes,
  onToggle,
  onMove,
  onDelete,
}: {
  items: AssetItem[];
  selected: ReadonlySet<string>;
  favoritePaths: ReadonlySet<string>;
  moveMenu: MoveMenu | null;
  dir: string | null;
  nodes: Map<string, NodeRef>;
  onToggle: (path: string) => void;
  onMove: (path: string, at: MenuAt) => void;
  onDelete: (req: DeleteRequest) => void;
}) {
  return (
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
          onToggle={() => onToggle(item.path)}
          onUse={() => sendChosen([item])}
          onFavorite={() =>
            store().toggleFavoritePath({
              path: item.path,
              kind: item.kind,
              title: item.display,
              nodeId: item.nodeId,
              canvasId: item.canvasId,
            })
          }
          onMove={(at) => onMove(item.path, at)}
          onOpenFolder={() => openFolder(dir!, item)}
          onLocate={() => {
            const ref = item.nodeId ? nodes.get(item.nodeId) : undefined;
            if (ref && item.nodeId) store().focusNode(ref.canvasId, item.nodeId);
          }}
          onDelete={() => onDelete({ paths: [item.path], deadOnly: item.dead })}
        />
      ))}
    </div>
  );
}

/** What the list says instead of files: still scanning, or nothing to show; null when it has files. */
function emptyText(tab: Tab, scanning: boolean, count: number): string | null {
  if (tab === "all" && scanning) return T.scanning;
  if (count > 0) return null;
  if (tab === "fav") return T.noFavorites;
  return isDesktopShell ? T.noAssetsDesktop : T.noAssetsBrowser;
}

/** The panel's foot: how many are chosen, their deletion, and sending them where they go. */
function AssetFoot({
  selected,
  chosen,
  onDelete,
}: {
  selected: ReadonlySet<string>;
  chosen: AssetItem[];
  onDelete: () => void;
}) {
  return (
    <div className="ap-foot">
      <span className="ap-count">{T.selected(selected.size)}</span>
      <span className="ap-foot-gap" />
      {selected.size > 0 ? (
        <button type="button" className="ui-btn ui-btn-danger" onClick={onDelete}>
          {T.delete}
        </button>
      ) : null}
      <ReasonButton
        className="ui-btn ui-btn-primary"
        reason={chosen.length === 0 ? T.pickFirst : ""}
        onClick={() => sendChosen(chosen)}
      >
        {T.confirm}
      </ReasonButton>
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
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [delReq, setDelReq] = useState<DeleteRequest | null>(null);
  const [moveMenu, setMoveMenu] = useState<MoveMenu | null>(null);
  const disk = isDiskMode();
  const { scanned, rescan } = useAssetScan(disk, dir, assetsVersion);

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

  const empty = emptyText(tab, scanned === null, items.length);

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
        <AssetFoot
          selected={selected}
          chosen={chosen}
          onDelete={() => setDelReq({ paths: [...selected], deadOnly: false })}
        />
      }
    >
      <AssetKindBar kind={kind} onKind={switchKind} query={query} onQuery={setQuery} />
      <div className="ap-main">
        {tab === "fav" ? <Categories kind={kind} filter={category} onFilter={setCategory} /> : null}
        <div className="ap-list">
          {empty !== null ? (
            <div className="ui-empty">{empty}</div>
          ) : (
            <AssetGrid
              items={items}
              selected={selected}
              favoritePaths={favoritePaths}
              moveMenu={moveMenu}
              dir={dir}
              nodes={nodes}
              onToggle={toggle}
              onMove={(path, at) => setMoveMenu((m) => (m?.path === path ? null : { path, ...at }))}
              onDelete={setDelReq}
            />
          )}
        </div>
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
