// What a drag or a key on the stage's camera handle does to the viewpoint.
import { clamp, roundTenth, wrapDegrees, type AngleSettings } from "./angles";

/** Degrees per pixel of a drag: across for the orbit, down for the tilt. */
const DRAG_AZIMUTH_PER_PX = 0.8;
const DRAG_ELEVATION_PER_PX = 0.6;

export function dragAngles(
  start: Pick<AngleSettings, "azimuth" | "elevation">,
  dx: number,
  dy: number,
): Pick<AngleSettings, "azimuth" | "elevation"> {
  return {
    azimuth: Math.round(wrapDegrees(start.azimuth + dx * DRAG_AZIMUTH_PER_PX)),
    elevation: Math.round(clamp(start.elevation - dy * DRAG_ELEVATION_PER_PX, -80, 80)),
  };
}

const CLOSER = new Set(["+", "=", "PageUp"]);
const FARTHER = new Set(["-", "PageDown"]);

/** The change a key on the handle asks for, or null for a key the handle does not take. */
export function handleKeyPatch(
  key: string,
  shift: boolean,
  s: Pick<AngleSettings, "azimuth" | "elevation" | "distance">,
): Partial<AngleSettings> | null {
  const step = shift ? 1 : 5;
  const move = shift ? 0.1 : 0.5;
  const distance = (delta: number) => ({
    distance: roundTenth(clamp(s.distance + delta, 2, 10)),
  });
  if (key === "ArrowRight") return { azimuth: Math.round(wrapDegrees(s.azimuth + step)) };
  if (key === "ArrowLeft") return { azimuth: Math.round(wrapDegrees(s.azimuth - step)) };
  if (key === "ArrowUp") return { elevation: clamp(s.elevation + step, -80, 80) };
  if (key === "ArrowDown") return { elevation: clamp(s.elevation - step, -80, 80) };
  if (CLOSER.has(key)) return distance(-move);
  if (FARTHER.has(key)) return distance(move);
  return null;
}
