// The film page's commands as rows: the shot list copied as text, and the review drawer opened
// from the head and closed from its own head.
import type { CommandRow } from "../../frame/commandRow";
import { useAppStore } from "../../canvas/model/appStore";
import { copyText } from "../../canvas/nodes/NodeToolbarRules";
import type { Episode, Shot } from "../model/studioTypes";
import { filmCopyText } from "./libraryRules";
import { FILM_TEXTS as F } from "./libraryTexts";

export interface FilmContext {
  episode: Episode;
  shots: Shot[];
  review: boolean;
  setReview: (open: boolean) => void;
}
type Row = CommandRow<FilmContext>;

async function copyShotList({ episode, shots }: FilmContext) {
  const ok = await copyText(filmCopyText(episode, shots));
  useAppStore.getState().showToast(ok ? F.copied : F.copyFailed);
}

/** The head's buttons, in the order it draws them. */
export const FILM_HEAD: readonly Row[] = [
  { id: "copy", label: () => F.copy, run: (c) => void copyShotList(c) },
  {
    id: "review",
    label: (c) => (c.review ? F.closeReview : F.review),
    run: (c) => c.setReview(!c.review),
  },
];

export const CLOSE_REVIEW: Row = {
  id: "close-review",
  label: () => F.close,
  run: (c) => c.setReview(false),
};
