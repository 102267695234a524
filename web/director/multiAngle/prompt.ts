// The English prompt that asks a general image model for the same subject from the new
// viewpoint. Models read it literally, so its sentences and numbers stay exactly as written.
import {
  angleToCameraPosition,
  LENS_FOCAL_LENGTHS,
  normalizeAngleSettings,
  type AngleSettings,
} from "./angles";

export const DEFAULT_REFERENCE_NAME = "the attached reference image";

/** Rounded to three decimals, without trailing zeros; a negative zero prints as "0". */
export function printCoordinate(v: number): string {
  const r = Math.round(v * 1000) / 1000;
  return r === 0 ? "0" : String(r);
}

function horizontal(a: number): string {
  const side = a < 0 ? "left" : "right";
  const abs = Math.abs(a);
  if (a === 0)
    return "Keep the original horizontal viewpoint: the viewer stays exactly where the reference was taken.";
  if (abs === 180)
    return "Reverse view: the viewer moves to the exact opposite side of the subject, showing the surfaces that faced away from the reference.";
  if (abs > 90)
    return (
      `Rear view: the viewer orbits ${abs}° to the ${side} of the subject, continuing past the side view ` +
      `into the rear hemisphere (${180 - abs}° short of the exact opposite side), looking back at the subject. ` +
      "Reveal the surfaces hidden from the reference instead of repeating its front or side view."
    );
  return (
    `Orbit the viewpoint ${abs}° to the ${side}: the viewer now stands at the reference-image ${side} side, ` +
    "looking toward the subject from that side. The subject itself does not move or turn."
  );
}

function vertical(e: number): string {
  if (e === 0) return "Keep the original vertical viewing angle.";
  return e > 0
    ? `The viewer moves ${e}° above the original height, looking down at the subject.`
    : `The viewer moves ${-e}° below the original height, looking up at the subject.`;
}

const REAR_ADDITION =
  " When the reference shows a person from the front, a near-180° view shows the back of the head, hair, " +
  "shoulders and clothing from behind; do not turn the head toward the viewer or copy facial features and " +
  "front clothing details onto the back. If the reference already shows the back, the reverse view may reveal the front.";

export function buildMultiAnglePrompt(
  settings: Partial<AngleSettings>,
  referenceName: string = DEFAULT_REFERENCE_NAME,
): string {
  const s = normalizeAngleSettings(settings);
  const { azimuth: a, elevation: e, distance: d } = s;
  const rear = Math.abs(a) > 90;
  const focal = LENS_FOCAL_LENGTHS[s.lens];
  const lensWords =
    s.lens === "wide" ? "wide-angle lens without fisheye distortion" : "standard lens";
  const p = angleToCameraPosition(s);
  const camera = [p.x, p.y, p.z].map(printCoordinate).join(", ");
  return [
    `Generate the same scene as ${referenceName} from a different viewpoint.`,
    "IDENTITY LOCK (highest priority): this is the same subject as the reference — same identity, same gender, " +
      "same face, same hairstyle, same clothing, same colors, same materials, same environment, same lighting, " +
      "same number of subjects. Change nothing except the viewpoint.",
    `Viewpoint change: ${horizontal(a)} ${vertical(e)} The subject stays in its original world orientation; ` +
      "only the viewer's position changes.",
    "Coordinate basis: +X = reference right, +Y = up, +Z = toward the original camera. Subject center = (0,0,0), " +
      `original camera = (0,0,4.8), new camera = (${camera}), looking at (0,0,0). ` +
      `Camera distance ${d.toFixed(1)} units (reference 4.8), ${focal}mm equivalent ${lensWords}.`,
    "Hard rules: update occlusion and background perspective for the new viewpoint; do not mirror or swap left " +
      "and right; do not add any camera, tripod or shooting equipment in the frame; do not add guides or text " +
      `labels.${rear ? REAR_ADDITION : ""} Output one finished image.`,
  ].join("\n");
}
