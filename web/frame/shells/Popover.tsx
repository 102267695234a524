// The page's one popover: a box that stands by the button that opened it without taking the
// page from the user, as a dialog does. It is on no dialog stack and has no backdrop: the focus
// moves into it as it opens and back to its button as it closes, Escape or a press anywhere
// outside it and its button closes it.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  type AriaRole,
  type CSSProperties,
  type ReactNode,
} from "react";
import { placePopover } from "./popoverPlacement";

export interface PopoverProps {
  /** The element's id, which its button names in `aria-controls` (see `popoverTriggerProps`). */
  id?: string;
  /** The button that opened it: it stands against it, gives the focus back to it, and a press
   * on it (which toggles) is not outside. */
  anchor: HTMLElement | null;
  /** Escape or a press outside. */
  onClose: () => void;
  /** A menu, a group of options, or none for a small panel of fields. */
  role?: AriaRole;
  label: string;
  className?: string;
  /** Where its caller places it (inside a stage of its own); else below its anchor in the window. */
  style?: CSSProperties;
  /** Elements a press on which keeps it open: the popover it was opened beside, or from. */
  keepOpenFor?: () => readonly (Element | null)[];
  /** A side menu opened by pointing at an entry leaves the focus on that entry. */
  takeFocus?: boolean;
  panelRef?: (el: HTMLDivElement | null) => void;
  children: ReactNode;
}

const SELF_PLACED: CSSProperties = { position: "fixed" };

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

/** What the button that opens a popover says about it. */
export function popoverTriggerProps(id: string, open: boolean, menu = false) {
  return {
    "aria-expanded": open,
    "aria-controls": open ? id : undefined,
    "aria-haspopup": menu ? ("menu" as const) : undefined,
  };
}

export function Popover({
  id,
  anchor,
  onClose,
  role,
  label,
  className = "",
  style,
  keepOpenFor,
  takeFocus = true,
  panelRef,
  children,
}: PopoverProps) {
  const box = useRef<HTMLDivElement | null>(null);
  // Read at the event, so a caller's new handlers need no new listeners.
  const latest = useRef({ onClose, keepOpenFor, anchor });
  useLayoutEffect(() => {
    latest.current = { onClose, keepOpenFor, anchor };
  });

  // Placed on the element itself, before the first paint and with no render of its own.
  const selfPlaced = !style;
  useLayoutEffect(() => {
    if (!selfPlaced) return;
    const place = () => {
      const el = box.current;
      const at = latest.current.anchor;
      if (!el || !at) return;
      const { top, left } = placePopover(
        at.getBoundingClientRect(),
        el.offsetWidth,
        el.offsetHeight,
        { width: window.innerWidth, height: window.innerHeight },
      );
      el.style.top = `${top}px`;
      el.style.left = `${left}px`;
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [selfPlaced]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (takeFocus) (el.querySelector<HTMLElement>(FOCUSABLE) ?? el).focus({ preventScroll: true });
    const press = (e: Event) => {
      const target = e.target instanceof Node ? e.target : null;
      const { anchor: at, keepOpenFor: keep } = latest.current;
      const inside = [el, at, ...(keep?.() ?? [])].some(
        (k) => !!k && !!target && k.contains(target),
      );
      if (!inside) latest.current.onClose();
    };
    // Heard before the dialog stack's: a popover inside a dialog closes first, on its own.
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
      e.preventDefault();
      latest.current.onClose();
    };
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("keydown", key);
      if (!takeFocus) return;
      const now = document.activeElement;
      const wasInside = !now || now === document.body || el.contains(now);
      const back = latest.current.anchor ?? before;
      if (wasInside && back?.isConnected) back.focus({ preventScroll: true });
    };
    // The focus moves in once, as it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div
      ref={(el) => {
        box.current = el;
        panelRef?.(el);
      }}
      id={id}
      className={className || undefined}
      style={style ?? SELF_PLACED}
      role={role}
      aria-label={label}
      tabIndex={-1}
      data-popover=""
    >
      {children}
    </div>
  );
}
