// Crowds: a block of preset characters made at once, and the group as one. A crowd has no record
// of its own; it is the characters sharing a `crowdId`, and is edited as the list of their ids.
import { scaleTriple } from "../project";
import { nextNumberedId, type DirectorProject, type SceneObject, type Transform } from "../records";
import { isFiniteNumber, rotateAbout, round, round3, type Vec3 } from "../vec";
import { presetCharacter } from "./objects";
import {
  characters,
  idSet,
  ids,
  mapIf,
  mapObjects,
  patchTransform,
  refreshTrackers,
  sameValue,
  withObjects,
  type Ids,
} from "./shared";

export const crowdMembers = (p: DirectorProject, crowdId: string) =>
  p.objects.filter((o) => o.kind === "character" && o.crowdId === crowdId);
export const crowdMemberIds = (p: DirectorProject, crowdId: string) =>
  ids(crowdMembers(p, crowdId));

/** The crowd as one: the centroid of its members, the first member's rotation and scale. */
export function crowdTransform(members: SceneObject[]): Transform | null {
  if (members.length === 0) return null;
  const sum = [0, 0, 0];
  for (const m of members) for (let i = 0; i < 3; i++) sum[i] += m.transform.position[i];
  return {
    position: round3(sum.map((v) => v / members.length)),
    rotation: [...members[0].transform.rotation] as Vec3,
    scale: [...members[0].transform.scale] as Vec3,
  };
}

export interface CrowdShape {
  bodyType?: string;
  rows: number;
  columns: number;
  spacing: number;
}

/** A rows × columns block of preset characters behind the scene's characters, as a new crowd. */
export function addCrowd(
  p: DirectorProject,
  { bodyType = "mannequin", rows, columns, spacing }: CrowdShape,
): { project: DirectorProject; crowdId: string; ids: string[] } {
  const R = Math.max(1, Math.floor(isFiniteNumber(rows) ? rows : 1));
  const C = Math.max(1, Math.floor(isFiniteNumber(columns) ? columns : 1));
  const sp = Math.max(0.1, isFiniteNumber(spacing) ? spacing : 1);
  const chars = characters(p);
  const anchorZ =
    (chars.length ? Math.max(...chars.map((o) => o.transform.position[2])) : 0) + 2 * sp;
  const crowdIds = p.objects.map((o) => o.crowdId).filter((x): x is string => !!x);
  const crowdId = nextNumberedId(crowdIds, "crowd_", 1);
  const crowdLabel = `群众（${R}x${C}）`;
  const made: string[] = [];
  for (let u = 0; u < R; u++)
    for (let d = 0; d < C; d++) {
      const x = round(d * sp - ((C - 1) * sp) / 2, 4);
      const z = round(u * sp - ((R - 1) * sp) / 2, 4);
      const member = {
        ...presetCharacter(p, bodyType, [round(x, 4), 0, round(anchorZ + z, 4)]),
        crowdId,
        crowdLabel,
      };
      made.push(member.id);
      p = { ...p, objects: [...p.objects, member] };
    }
  return { project: p, crowdId, ids: made };
}

/**
 * The given objects moved, turned and scaled as one about their centroid (`crowdTransform`):
 * `parts` is the group's new transform, each member keeps its place in the group.
 */
export function transformGroup(
  p: DirectorProject,
  which: Ids,
  parts: Partial<Transform>,
): DirectorProject {
  const chosen = idSet(which);
  const members = p.objects.filter((o) => chosen.has(o.id));
  const current = crowdTransform(members);
  if (!current) return p;
  const wanted = patchTransform(current, parts);
  const delta = [0, 1, 2].map((i) => wanted.rotation[i] - current.rotation[i]);
  const q = [0, 1, 2].map((i) => (current.scale[i] === 0 ? 1 : wanted.scale[i] / current.scale[i]));
  const moved = new Set(ids(members));
  const objects = mapIf(
    p.objects,
    (o) => moved.has(o.id),
    (o) => {
      let offset: Vec3 = [0, 1, 2].map(
        (i) => (o.transform.position[i] - current.position[i]) * q[i],
      ) as Vec3;
      offset = rotateAbout(offset, [1, 0, 0], delta[0]);
      offset = rotateAbout(offset, [0, 1, 0], delta[1]);
      offset = rotateAbout(offset, [0, 0, 1], delta[2]);
      const transform: Transform = {
        position: round3([0, 1, 2].map((i) => wanted.position[i] + offset[i])),
        rotation: round3([0, 1, 2].map((i) => o.transform.rotation[i] + delta[i])),
        scale: scaleTriple(
          round3([0, 1, 2].map((i) => o.transform.scale[i] * q[i])),
          o.transform.scale,
        ),
      };
      return sameValue(transform, o.transform) ? o : { ...o, transform };
    },
  );
  return refreshTrackers(withObjects(p, objects), moved);
}

export const setCrowdLabel = (p: DirectorProject, which: Ids, label: string) =>
  mapObjects(p, which, (o) => (o.crowdLabel === label ? o : { ...o, crowdLabel: String(label) }));
