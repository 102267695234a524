import { useState } from "react";
import { useDirectorStore } from "../store";
import { PANEL_TEXTS as T } from "../deskTexts";
import { captureViewport, latestDirectorSnapshot } from "../viewportServices";
import { activeCameraOf, isPreviewing } from "./shellClasses";

const nextFrame = () =>
  new Promise<void>((resolve) =>
    typeof requestAnimationFrame === "function"
      ? requestAnimationFrame(() => resolve())
      : resolve(),
  );
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ""));

/**
 * A capture from the toolbar. From the director view it first makes a camera at that view; the
 * camera and its captures are one undo step, taken back when the capture fails.
 */
export async function captureFromToolbar(preset: "current" | "four" | "twelve"): Promise<void> {
  const s = () => useDirectorStore.getState();
  const fromDirector = s().viewMode === "director";
  s().beginUndoBatch();
  try {
    const cameraId = fromDirector
      ? s().addCameraShot(latestDirectorSnapshot())
      : (activeCameraOf(s())?.id ?? null);
    s().setViewMode("camera");
    await nextFrame();
    const shots = await captureViewport({ preset, source: "camera-panel", cameraId });
    s().addCameraCaptures(cameraId, shots);
    s().endUndoBatch();
  } catch (error) {
    s().endUndoBatch();
    if (fromDirector) s().undo();
    throw error;
  }
}

export function ViewportToolbar() {
  const mode = useDirectorStore((s) => s.transformMode);
  const routes = useDirectorStore((s) => s.showCharacterRoutes);
  const studio = useDirectorStore((s) => s.motionStudioOpen);
  const collapsed = useDirectorStore((s) => s.viewportPanelsCollapsed);
  const hidden = useDirectorStore((s) => s.cameraPilotMode !== "idle" || isPreviewing(s));
  const [toast, setToast] = useState<string | null>(null);
  if (hidden) return null;
  const s = () => useDirectorStore.getState();
  const button = (label: string, onClick: () => void, pressed?: boolean) => (
    <button
      key={label}
      type="button"
      className={`ui-icon-button viewport-toolbar-button${pressed ? " is-active" : ""}`}
      aria-pressed={pressed}
      onClick={onClick}
    >
      {label}
    </button>
  );
  const capture = (preset: "current" | "four" | "twelve") => {
    setToast(null);
    captureFromToolbar(preset).catch((e: unknown) => setToast(T.captureFailedToast(errorText(e))));
  };
  return (
    <>
      <div className="viewport-toolbar" role="group" aria-label={T.toolbar}>
        {button(T.move, () => s().setTransformMode("translate"), mode === "translate")}
        {button(T.rotate, () => s().setTransformMode("rotate"), mode === "rotate")}
        {button(T.scaleTool, () => s().setTransformMode("scale"), mode === "scale")}
        {button(T.routes, () => s().setShowCharacterRoutes(!routes), routes)}
        {button(T.addCamera, () => void s().addCameraShot(latestDirectorSnapshot()))}
        {button(T.captureView, () => capture("current"))}
        {button(T.captureFour, () => capture("four"))}
        {button(T.captureTwelve, () => capture("twelve"))}
        {button(T.motionStudio, () => s().setMotionStudioOpen(!studio), studio)}
        {button(T.fullscreen, () => s().toggleViewportPanelsCollapsed(), !collapsed)}
      </div>
      {toast ? (
        <div className="character-import-toast" role="alert">
          {toast}
        </div>
      ) : null}
    </>
  );
}
