// The favourites' categories of one kind: a filter per category, renamed or deleted from its menu,
// and a new one named in place.
import { useRef, useState } from "react";
import { PopupMenu, type PopupMenuItem } from "../view/menus/PopupMenu";
import { useAppStore } from "../model/appStore";
import { findProject } from "../model/canvasChange";
import type { AssetKind } from "../model/records";
import { ALL_CATEGORIES } from "./assetPanelLists";
import { under, type MenuAt } from "./AssetCell";
import { ASSET_PANEL_TEXTS as T } from "./mediaTexts";

const NEW_CATEGORY = "__new__";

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

export function Categories({
  kind,
  filter,
  onFilter,
}: {
  kind: AssetKind;
  filter: string;
  onFilter: (name: string) => void;
}) {
  const categories = useAppStore((s) => findProject(s)?.assetCategories);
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
