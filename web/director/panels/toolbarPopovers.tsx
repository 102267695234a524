// The viewport toolbar's popovers: each below its button or beside its entry in the add menu,
// kept inside the stage; the page's popover closes them and moves the focus.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useState,
  type CSSProperties,
  type ReactNode,
  type RefObject,
} from "react";
import { Popover } from "../../frame/shells/Popover";
import {
  placeBelow,
  placeBeside,
  POPOVER_FALLBACK_WIDTHS as WIDTHS,
  type PopoverPlacement,
  type Rect,
} from "./toolbarRules";

export type Popover = "add" | "geometry" | "crowd" | "library" | "aspect" | null;
type Placed = Exclude<Popover, null>;
type Placements = Partial<Record<Placed, PopoverPlacement>>;

export const placementStyle = (p: PopoverPlacement | undefined): CSSProperties | undefined =>
  p ? { left: p.left, top: p.top, maxHeight: p.maxHeight } : undefined;
const samePlacements = (a: Placements, b: Placements) => JSON.stringify(a) === JSON.stringify(b);

/** Where a popover of the toolbar stands, and what closes it, as the toolbar hands it out. */
export interface PopoverPlace {
  panelRef: (el: HTMLDivElement | null) => void;
  style: CSSProperties | undefined;
  /** Its button, or its entry in the add menu. */
  anchor: HTMLElement | null;
  onClose: () => void;
  keepOpenFor?: () => readonly (Element | null)[];
  takeFocus?: boolean;
}

/** A popover of the toolbar, at the place worked out for it against the stage. */
export function PopoverFrame({
  panelRef,
  style,
  className,
  role,
  label,
  anchor,
  onClose,
  keepOpenFor,
  takeFocus,
  children,
}: PopoverPlace & {
  className: string;
  /** A menu, or a group of fields and options. */
  role: "menu" | "group";
  label: string;
  children: ReactNode;
}) {
  return (
    <Popover
      id={popoverId(className)}
      panelRef={panelRef}
      // Until it is measured it stands where its class puts it, as the toolbar places it.
      style={style ?? {}}
      className={`viewport-popover ${className}`}
      role={role}
      label={label}
      anchor={anchor}
      onClose={onClose}
      keepOpenFor={keepOpenFor}
      takeFocus={takeFocus}
    >
      {children}
    </Popover>
  );
}

/** The element id of the toolbar's popover drawn with `className`, for its button to name. */
export const popoverId = (className: string) => `${className}-popover`;

/** One entry of a menu of the toolbar. */
export interface MenuEntry {
  key: string;
  label: string;
  /** What a press does. */
  run: () => void;
  /** Pointing at the entry (and, with `pointOnFocus`, tabbing onto it): a side menu opens. */
  onPoint?: () => void;
  pointOnFocus?: boolean;
  entryRef?: (el: HTMLButtonElement | null) => void;
}

/** A menu of the toolbar: its entries, one button each. */
export function MenuList({
  place,
  className,
  label,
  entries,
}: {
  place: PopoverPlace;
  className: string;
  label: string;
  entries: MenuEntry[];
}) {
  return (
    <PopoverFrame {...place} className={className} label={label} role="menu">
      {entries.map((e) => (
        <button
          key={e.key}
          ref={e.entryRef}
          type="button"
          role="menuitem"
          onMouseEnter={e.onPoint}
          onFocus={e.pointOnFocus ? e.onPoint : undefined}
          onClick={e.run}
        >
          {e.label}
        </button>
      ))}
    </PopoverFrame>
  );
}

/** The toolbar's parts its popovers are placed against and kept open by. */
export interface PopoverParts {
  toolbar: HTMLDivElement | null;
  addButton: HTMLButtonElement | null;
  libraryButton: HTMLButtonElement | null;
  aspectButton: HTMLButtonElement | null;
  crowdEntry: HTMLButtonElement | null;
  geometryEntry: HTMLButtonElement | null;
  add: HTMLDivElement | null;
  geometry: HTMLDivElement | null;
  crowd: HTMLDivElement | null;
  library: HTMLDivElement | null;
  aspect: HTMLDivElement | null;
}

/** The parts before the toolbar first draws. */
export const noParts = (): PopoverParts => ({
  toolbar: null,
  addButton: null,
  libraryButton: null,
  aspectButton: null,
  crowdEntry: null,
  geometryEntry: null,
  add: null,
  geometry: null,
  crowd: null,
  library: null,
  aspect: null,
});

/** Where each open popover goes, from what the page shows now. */
function measurePlacements(open: Popover, parts: PopoverParts): Placements {
  const bar = parts.toolbar;
  const box = bar?.parentElement;
  if (!open || !bar || !box) return {};
  const container: Rect = box.getBoundingClientRect();
  const toolbar: Rect = bar.getBoundingClientRect();
  const width = (el: HTMLElement | null, key: Placed) => el?.offsetWidth || WIDTHS[key];
  const centre = (el: HTMLElement | null) => {
    const r = (el ?? bar).getBoundingClientRect();
    return (r.left + r.right) / 2;
  };
  const below = (key: Placed, trigger: HTMLElement | null, gap?: number) =>
    placeBelow({
      container,
      toolbar,
      centreX: centre(trigger),
      width: width(parts[key], key),
      gap,
    });
  if (open === "library") return { library: below("library", bar, 10) };
  if (open === "aspect") return { aspect: below("aspect", parts.aspectButton) };
  const add = below("add", parts.addButton);
  const out: Placements = { add };
  const side =
    open === "crowd" ? parts.crowdEntry : open === "geometry" ? parts.geometryEntry : null;
  if (side) {
    // The add menu may not stand where it is being placed yet: the entry keeps its offset in it.
    const menuWidth = width(parts.add, "add");
    const menu: Rect = {
      left: container.left + add.left,
      right: container.left + add.left + menuWidth,
      top: container.top + add.top,
      bottom: container.top + add.top + add.maxHeight,
    };
    const offset = parts.add
      ? side.getBoundingClientRect().top - parts.add.getBoundingClientRect().top
      : 0;
    const entryTop = menu.top + offset;
    const placed = placeBeside({
      container,
      menu,
      entry: { left: menu.left, right: menu.right, top: entryTop, bottom: entryTop },
      width: width(parts[open], open),
    });
    out[open] = { left: placed.left, top: placed.top, maxHeight: placed.maxHeight };
  }
  return out;
}

/**
 * Places the open popovers against the toolbar's container, again whenever the container, the
 * toolbar or a trigger changes size or the window resizes.
 */
export function usePopoverPlacements(open: Popover, parts: RefObject<PopoverParts>): Placements {
  const [placements, setPlacements] = useState<Placements>({});
  const place = useCallback(() => {
    const next = measurePlacements(open, parts.current!);
    setPlacements((cur) => (samePlacements(cur, next) ? cur : next));
  }, [open, parts]);
  useLayoutEffect(place, [place]);
  useEffect(() => {
    if (!open) return;
    const p = parts.current!;
    window.addEventListener("resize", place);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
    for (const el of [
      p.toolbar?.parentElement,
      p.toolbar,
      p.addButton,
      p.libraryButton,
      p.aspectButton,
      p.crowdEntry,
      p.geometryEntry,
    ])
      if (el) observer?.observe(el);
    return () => {
      window.removeEventListener("resize", place);
      observer?.disconnect();
    };
  }, [open, place, parts]);
  return placements;
}
