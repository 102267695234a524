// A shot card's row, the split's form with the stored shot behind it, and what a card can do.
import type { Shot } from "../model/studioTypes";
import { lineText, shotAsParsed } from "./storyboardActions";
import type { ParsedShot } from "./storyboardSplit";

/** A card's content: the split's form, with the stored shot behind it when there is one. */
export interface ShotRow extends ParsedShot {
  shot: Shot | null;
}

const rowCache = new WeakMap<Shot, ShotRow>();

/** The row of a stored shot; the same shot object always gives the same row. */
export function storedRow(shot: Shot): ShotRow {
  const hit = rowCache.get(shot);
  if (hit) return hit;
  const row: ShotRow = {
    ...shotAsParsed(shot, { scene: shot.sceneName, dialogue: lineText(shot), state: shot.state }),
    shot,
  };
  rowCache.set(shot, row);
  return row;
}

/** What a card can do; one stable object for all cards of the page. */
export interface CardActions {
  patch: (shotId: string, patch: Partial<Shot>) => void;
  setCast: (shotId: string, cast: string[]) => void;
  addProp: (shotId: string, propId: string) => void;
  select: (shotId: string, on: boolean) => void;
  expand: (key: string) => void;
  rescue: (row: ShotRow, position: number) => void;
  merge: (row: ShotRow, position: number) => void;
  openDialog: (mode: "frame" | "video", shot: Shot) => void;
  readLines: (shot: Shot) => void;
  toCanvas: (shot: Shot) => void;
  /** Queues the shot's motion design again. */
  motionNow: (shotId: string) => void;
}
