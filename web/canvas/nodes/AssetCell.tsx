// One file of the asset library: its preview, its selection mark and its actions (favourite,
// category, folder, the node it came from, deletion); a file that is gone can only be dropped.
import type { MouseEvent } from "react";
import { Check, FileText, FolderOpen, LocateFixed, Star, Tag, Trash2 } from "lucide-react";
import { useResolvedSrc } from "../storage/useResolvedSrc";
import type { AssetItem, NodeRef } from "./assetPanelLists";
import { ASSET_PANEL_TEXTS as T } from "./mediaTexts";

const MENU_SHIFT = 150;

export interface MenuAt {
  x: number;
  y: number;
}

/** Where a menu opened from the element stands: under it, towards its right edge. */
export const under = (el: Element): MenuAt => {
  const r = el.getBoundingClientRect();
  return { x: r.right - MENU_SHIFT, y: r.bottom + 4 };
};

export interface CellProps {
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

export function AssetCell(p: CellProps) {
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
