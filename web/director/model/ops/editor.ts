// The editor around the scene: its preferences (each value made sound), the view mode and the
// camera pilot. Each function answers the fields to change.
import { triple } from "../paths";
import {
  normalizeFovOverride,
  normalizePerformanceProfile,
  normalizeSensitivity,
  ROTATE_SENSITIVITY_DEFAULT,
  ZOOM_SENSITIVITY_DEFAULT,
  type DirectorProject,
  type EditorFields,
  type ViewMode,
} from "../records";
import type { Vec3 } from "../vec";

export const preferences = {
  transformMode: (mode: unknown): Partial<EditorFields> => ({
    transformMode: mode === "rotate" || mode === "scale" ? mode : "translate",
  }),
  aspectRatio: (id: unknown) => ({ viewportAspectRatio: String(id) }),
  characterRoutes: (flag: unknown) => ({ showCharacterRoutes: !!flag }),
  finishedShotFov: (v: unknown) => ({ finishedShotFov: normalizeFovOverride(v) }),
  motionMonitorFov: (v: unknown) => ({ motionMonitorFov: normalizeFovOverride(v) }),
  ruleOfThirds: (flag: unknown) => ({ viewportRuleOfThirdsEnabled: !!flag }),
  rotateSensitivity: (v: unknown) => ({
    viewportRotateSensitivity: normalizeSensitivity(v, ROTATE_SENSITIVITY_DEFAULT),
  }),
  zoomSensitivity: (v: unknown) => ({
    viewportZoomSensitivity: normalizeSensitivity(v, ZOOM_SENSITIVITY_DEFAULT),
  }),
  defaultSensitivity: () => ({
    viewportRotateSensitivity: ROTATE_SENSITIVITY_DEFAULT,
    viewportZoomSensitivity: ZOOM_SENSITIVITY_DEFAULT,
  }),
  performanceProfile: (id: unknown) => ({ performanceProfile: normalizePerformanceProfile(id) }),
  panelsCollapsed: (flag: unknown) => ({ viewportPanelsCollapsed: !!flag }),
};

/** The pilot at rest: no point being recorded into, no target under the pointer or locked. */
export const pilotCleared = () => ({
  cameraPilotMode: "idle" as const,
  cameraPilotEditKeyframeId: null,
  cameraPilotHoveredTargetId: null,
  cameraPilotLockedTargetId: null,
  cameraPilotLockedPoint: null,
});

/**
 * The view switched: leaving the camera view stops playback; the camera view ends the pilot and
 * looks through the active camera (the first when none is).
 */
export function viewMode(
  s: { viewMode: ViewMode; project: DirectorProject },
  mode: unknown,
): {
  viewMode: ViewMode;
  cameraMotionPlaying?: false;
  cameraPilotMode?: "idle";
  cameraPilotEditKeyframeId?: null;
  project?: DirectorProject;
} {
  const next: ViewMode = mode === "camera" ? "camera" : "director";
  if (next === "director")
    return s.viewMode !== "director"
      ? { viewMode: next, cameraMotionPlaying: false }
      : { viewMode: next };
  const p = s.project;
  return {
    viewMode: next,
    cameraPilotMode: "idle",
    cameraPilotEditKeyframeId: null,
    ...(!p.activeCameraId && p.cameras[0]
      ? { project: { ...p, activeCameraId: p.cameras[0].id } }
      : {}),
  };
}

/** The pilot started (the motion workbench opens in the director view, playback stops). */
export const pilotStarted = (mode: "pilot", editKeyframeId: string | null) => ({
  viewMode: "director" as const,
  motionStudioOpen: true,
  cameraPilotMode: mode,
  cameraPilotEditKeyframeId: editKeyframeId,
  cameraMotionPlaying: false,
});

/** A target locked by its object, or by a point in space; locking one lets go of the other. */
export const lockedTarget = (id: string | null) => ({
  cameraPilotLockedTargetId: id,
  cameraPilotLockedPoint: null,
});
export const lockedPoint = (point: readonly number[] | null) => ({
  cameraPilotLockedPoint: point ? (triple(point, [0, 0, 0]) as Vec3) : null,
  cameraPilotLockedTargetId: null,
});
