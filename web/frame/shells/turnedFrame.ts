// In phone mode with an upright screen the root element is turned by 90 degrees clockwise
// (frame.css), so that the frame lays out in landscape. Fixed-position elements inside it are
// placed in the frame's own coordinates, while the screen rectangles of its elements are turned
// with it; these helpers map a screen rectangle back into the frame.

export interface FrameRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  /** The frame's width in its own coordinates. */
  frameWidth: number;
}

function isFrameTurned(): boolean {
  return (
    document.documentElement.classList.contains("mw") &&
    typeof window.matchMedia === "function" &&
    window.matchMedia("(orientation: portrait)").matches
  );
}

/** The screen rectangle of an element inside the frame, in the frame's coordinates. */
export function toFrameRect(r: {
  left: number;
  top: number;
  right: number;
  bottom: number;
}): FrameRect {
  if (!isFrameTurned()) {
    return {
      left: r.left,
      top: r.top,
      right: r.right,
      bottom: r.bottom,
      frameWidth: window.innerWidth,
    };
  }
  // Turned clockwise: the frame's x runs down the screen, its y from the screen's right edge.
  const w = window.innerWidth;
  return {
    left: r.top,
    top: w - r.right,
    right: r.bottom,
    bottom: w - r.left,
    frameWidth: window.innerHeight,
  };
}
