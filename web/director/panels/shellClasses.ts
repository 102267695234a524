import type { DirectorState } from "../store";
import { cameraPath } from "../model/paths";

/** The active camera: the one `activeCameraId` names, else the first. */
export function activeCameraOf(s: Pick<DirectorState, "project">) {
  const p = s.project;
  return p.cameras.find((c) => c.id === p.activeCameraId) ?? p.cameras[0] ?? null;
}

/** Previewing: the workbench open on the camera view of a path of two points or more. */
export function isPreviewing(
  s: Pick<DirectorState, "project" | "motionStudioOpen" | "viewMode" | "cameraPilotMode">,
): boolean {
  const cam = activeCameraOf(s);
  return (
    s.motionStudioOpen &&
    s.viewMode === "camera" &&
    s.cameraPilotMode === "idle" &&
    !!cam &&
    cameraPath(cam).keyframes.length >= 2
  );
}

export function shellClasses(s: DirectorState): string {
  const piloting = s.cameraPilotMode !== "idle";
  const previewing = isPreviewing(s);
  return [
    "director-shell director-shell-fullbleed",
    s.viewportPanelsCollapsed ? "is-sidebars-collapsed" : "",
    s.motionStudioOpen && !piloting && !previewing ? "is-motion-studio-open" : "",
    piloting ? "is-camera-piloting" : "",
    previewing ? "is-camera-previewing" : "",
  ]
    .filter(Boolean)
    .join(" ");
}
