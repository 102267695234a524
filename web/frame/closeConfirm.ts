// The page's own question before the window closes: the host's message dialog is not open to
// the page, so the frame draws it. One question at a time; a second ask gets the same answer.
import { create } from "zustand";

/** The two answers' own words, when the question has its own (else 仍要关闭 / 取消). */
export interface CloseChoices {
  close: string;
  stay: string;
}

interface CloseConfirmState {
  question: string | null;
  answer: ((close: boolean) => void) | null;
  choices: CloseChoices | null;
}

export const useCloseConfirm = create<CloseConfirmState>()(() => ({
  question: null,
  answer: null,
  choices: null,
}));

let pending: Promise<boolean> | null = null;

/** Shows the question; true when the user chose to close anyway. */
export function askToClose(question: string, choices?: CloseChoices): Promise<boolean> {
  if (pending) return pending;
  pending = new Promise<boolean>((resolve) => {
    useCloseConfirm.setState({
      question,
      choices: choices ?? null,
      answer: (close) => {
        pending = null;
        useCloseConfirm.setState({ question: null, answer: null, choices: null });
        resolve(close);
      },
    });
  });
  return pending;
}
