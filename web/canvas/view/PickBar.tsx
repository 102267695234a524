// The bar shown while cards are picked from the canvas, with the cursor label that follows the
// pointer.
import { useEffect, useState } from "react";
import { useAppStore } from "../model/appStore";
import { pickCursorLabel, pickBarText } from "./keyMap";
import { VIEW_TEXTS } from "./viewTexts";

export function PickBar({ spaceHeld }: { spaceHeld: boolean }) {
  const refPick = useAppStore((s) => s.refPick);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const ref = refPick?.mode === "canvas" ? refPick : null;
  useEffect(() => {
    const onMove = (e: MouseEvent) => setAt({ x: e.clientX, y: e.clientY });
    window.addEventListener("mousemove", onMove);
    return () => window.removeEventListener("mousemove", onMove);
  }, []);
  const end = () => {
    const s = useAppStore.getState();
    if (ref) s.setRefPick(null);
    else s.setGroupAddPick(null);
  };
  return (
    <>
      <div className="group-pick-bar">
        <span>{pickBarText(ref?.kind ?? null)}</span>
        <button type="button" className="group-pick-close" onClick={end}>
          {VIEW_TEXTS.pickExit}
        </button>
      </div>
      {!spaceHeld && at ? (
        <div className="sb-pick-cursor" style={{ left: at.x, top: at.y }}>
          <span className="sb-pick-plus">+</span>
          <span>{pickCursorLabel(ref?.kind ?? null)}</span>
        </div>
      ) : null}
    </>
  );
}
