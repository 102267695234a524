// The moves of a node drag on a large canvas, applied once a frame. Each move applied maps every
// node of the canvas into the store and renders the view again. On a canvas of thousands of
// nodes that is more than a frame's worth of work, two or three moves came in between two frames
// of the program's window though only the last one is seen, and their garbage brought the
// collector in mid-drag: frames of 50 to 100 ms. A move carries the dragged nodes' places, not a
// step, so the last one held stands for those before it. A smaller canvas applies every move at
// once: its moves are cheap, and the window draws each of them (faster than a frame a display
// refresh, which holding them for the next frame would cap).

/** What is read of a change set: React Flow's node changes. */
export interface ChangeList {
  toArray(): readonly { type: string; id: string; position?: unknown; dragging?: boolean }[];
}

/** The ids a drag's move places, one string; null for any other change set. */
function movedIds(changes: ChangeList): string | null {
  const list = changes.toArray();
  if (list.length === 0) return null;
  let ids = "";
  for (const c of list) {
    if (c.type !== "position" || !c.dragging || !c.position) return null;
    ids += `${c.id}\n`;
  }
  return ids;
}

/** The canvas size (nodes) from which a drag's moves wait for the frame. */
export const FRAME_MOVES_FROM = 1000;

export class FrameMoves<T extends ChangeList> {
  private held: { changes: T; ids: string } | null = null;
  private frame = 0;

  constructor(
    private readonly apply: (changes: T) => void,
    /** Whether moves wait for the frame now: the canvas is large. */
    private readonly holds: () => boolean,
    private readonly schedule: (run: () => void) => number = (run) => requestAnimationFrame(run),
    private readonly unschedule: (frame: number) => void = (frame) => cancelAnimationFrame(frame),
  ) {}

  /**
   * A drag's move is held until the next frame (while `holds` says so), in place of the one held
   * for the same nodes; any other change set is applied at once, after the move held.
   */
  take(changes: T): void {
    const ids = movedIds(changes);
    if (ids === null || !this.holds()) {
      this.flush();
      this.apply(changes);
      return;
    }
    if (this.held && this.held.ids !== ids) this.flush();
    this.held = { changes, ids };
    if (!this.frame)
      this.frame = this.schedule(() => {
        this.frame = 0;
        this.flush();
      });
  }

  /** Applies the move held now: before what reads the store's places (a drop, a snap). */
  flush(): void {
    if (this.frame) this.unschedule(this.frame);
    this.frame = 0;
    const held = this.held;
    this.held = null;
    if (held) this.apply(held.changes);
  }
}
