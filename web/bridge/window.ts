/**
 * Window plugin, "plugin:window|<command>", all acting on the calling window ("main"),
 * named arguments as listed, answers null unless given:
 *   minimize {}   toggle_maximize {}   close {}   hide {}   show {}   set_focus {}   destroy {}
 *   is_maximized {} -> boolean
 *   start_dragging {}
 *   internal_toggle_maximize {}
 *   start_resize_dragging {direction: "North"|"South"|"East"|"West"|
 *                                     "NorthEast"|"NorthWest"|"SouthEast"|"SouthWest"}
 *   available_monitors {} -> [{name, size: {width, height}, position: {x, y}, scaleFactor}]
 *   primary_monitor {} -> one of those | null
 *
 * `close` does not close: the host emits the app event "kelbo://close-requested" (no payload)
 * whenever the user or the system asks to close the window, and the page then decides and calls
 * `destroy` or `hide`. The host also emits "kelbo://resized" after the window's size changes.
 * The drag region is the attribute `data-kelbo-drag-region` on an element: the host moves the
 * window on a left press on that element itself and toggles maximise on a double press.
 */
import { invoke, listen, type Unlisten } from "./ipc";

export type ResizeDirection =
  "North" | "South" | "East" | "West" | "NorthEast" | "NorthWest" | "SouthEast" | "SouthWest";

const CLOSE_REQUESTED_EVENT = "kelbo://close-requested";
const RESIZED_EVENT = "kelbo://resized";
export const DRAG_REGION_ATTRIBUTE = "data-kelbo-drag-region";

const win = (command: string) => `plugin:window|${command}`;

export const minimize = () => invoke<null>(win("minimize"));
export const toggleMaximize = () => invoke<null>(win("toggle_maximize"));
export const isMaximized = () => invoke<boolean>(win("is_maximized"));
export const close = () => invoke<null>(win("close"));
export const hide = () => invoke<null>(win("hide"));
export const destroy = () => invoke<null>(win("destroy"));
export const startResizeDragging = (direction: ResizeDirection) =>
  invoke<null>(win("start_resize_dragging"), { direction });

export const onCloseRequested = (handler: () => void): Promise<Unlisten> =>
  listen(CLOSE_REQUESTED_EVENT, () => handler());
export const onResized = (handler: () => void): Promise<Unlisten> =>
  listen(RESIZED_EVENT, () => handler());
