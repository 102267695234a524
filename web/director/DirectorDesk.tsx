import { useEffect } from "react";
import { useAppStore } from "../canvas/model/appStore";
import { LazyDirectorViewport } from "./viewport/LazyDirectorViewport";

export const DIRECTOR_TEXTS = {
  back: "← 返回画布",
} as const;

/** The 3D director's root: the only content of the canvas zone while the director is open. */
export function DirectorDesk() {
  useEffect(() => {
    document.body.classList.add("director-mode");
    return () => document.body.classList.remove("director-mode");
  }, []);
  // The scene of the project on screen comes up with the desk, and what is pending of it is
  // written when the desk goes away. Loaded here, not at the page's start.
  useEffect(() => {
    const persistence = import("./scenePersistence");
    persistence
      .then((m) => m.openDeskScene())
      .catch((error: unknown) => console.warn("[director] 场景打开失败", error));
    return () => {
      void persistence.then((m) => m.flushScene()).catch(() => {});
    };
  }, []);
  // The stage itself arrives with the director; until then the desk offers only the way back.
  return (
    <div className="director-desk">
      <button
        type="button"
        className="director-back"
        onClick={() => useAppStore.getState().setDirectorView(false)}
      >
        {DIRECTOR_TEXTS.back}
      </button>
      <LazyDirectorViewport />
    </div>
  );
}
