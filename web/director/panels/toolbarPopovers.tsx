// Where the viewport toolbar's popovers stand: each below its button or beside its entry in the
// add menu, kept inside the stage, and closed by a press outside them.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useState,
  type CSSProperties,
  type ReactNode,
  type RefObject,
} from "react";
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

/** A popover's frame: at the place worked out for it, a menu or a dialog by `role`. */
export function PopoverFrame({
  panelRef,
  style,
  className,
  role,
  label,
  children,
}: {
  panelRef: (el: HTMLDivElement | null) => void;
  style: CSSProperties | undefined;
  className: string;
  role: "menu" | "dialog";
  label: string;
  children: ReactNode;
}) {
  return (
    <div
      ref={panelRef}
      style={style}
      className={`viewport-popover ${className}`}
      role={role}
      aria-label={label}
    >
      {children}
    </div>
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
 * toolbar or a trigger changes size or the window resizes; a press outside all popovers and
 * their buttons closes them.
 */
export function usePopoverPlacements(
  open: Popover,
  parts: RefObject<PopoverParts>,
  close: () => void,
): Placements {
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
    const press = (e: Event) => {
      const target = e.target as Node | null;
      const inside = [
        p.add,
        p.geometry,
        p.crowd,
        p.library,
        p.aspect,
        p.addButton,
        p.libraryButton,
        p.aspectButton,
      ].some((el) => !!el && !!target && el.contains(target));
      if (!inside) close();
    };
    document.addEventListener("pointerdown", press, true);
    return () => {
      window.removeEventListener("resize", place);
      observer?.disconnect();
      document.removeEventListener("pointerdown", press, true);
    };
  }, [open, place, parts, close]);
  return placements;
}
