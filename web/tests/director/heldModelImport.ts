// A model import held between its file landing in the project folder and its scene naming it,
// so that a test can open another project, or the same one again, while it is under way. A test
// file makes its hold with `vi.hoisted` (a mock's factory sees another copy of this module than
// the test does), mocks "director/sceneFiles" with `heldSceneFiles` over it, and clears it after
// each test.
import { fireEvent, render, waitFor } from "@testing-library/react";
import { createElement } from "react";
import { expect } from "vitest";
import type * as SceneFiles from "../../director/sceneFiles";
import { boxObj } from "../fixtures/make-director-models.mjs";
import { A, B, twoProjectDesk } from "./twoProjects";

/** What the model store waits on once the file is written; null lets it through. */
export interface Hold {
  stored: Promise<void> | null;
}

/** The scene files with the model store held, once the file is written, until the test lets it on. */
export function heldSceneFiles(real: typeof SceneFiles, held: Hold): typeof SceneFiles {
  return {
    ...real,
    storeModelFile: async (...args: Parameters<typeof real.storeModelFile>) => {
      const stored = await real.storeModelFile(...args);
      await held.stored;
      return stored;
    },
  };
}

export const LATE = { timeout: 15000 };

/**
 * 箱子.obj picked on project A's toolbar, then project B opened; back once the file is in A's
 * folder, the import held there until `letOn` is called.
 */
export async function boxPickedInAThenBOpened(stops: (() => void | Promise<void>)[], held: Hold) {
  const desk = await twoProjectDesk(stops);
  const { store } = desk;
  const files = () => desk.files(A);
  await store().openScopedScene(null, { id: "pa", dir: A });
  const { ViewportToolbar } = await import("../../director/panels/ViewportToolbar");
  render(createElement(ViewportToolbar));
  let letOn = () => {};
  held.stored = new Promise<void>((r) => (letOn = r));
  fireEvent.change(document.querySelector('input[type="file"][accept^=".fbx,.obj,.glb"]')!, {
    target: { files: [new File([boxObj([1, 1, 1])], "箱子.obj")] },
  });
  await store().openScopedScene(null, { id: "pb", dir: B });
  await waitFor(() => expect(files()).toHaveLength(1), LATE);
  return { ...desk, files, letOn };
}
