// The director's records as the one history kernel sees them: each object, asset, imported
// action, camera (with its path), each scene-wide setting and each editor field is a record
// of its own, so that an undo step holds what it touched and a merged scene from the file
// leaves alone what this side's steps did not touch.
import { diffList, putList, type RecordChange } from "../canvas/model/recordHistory";
import { EDITOR_FIELDS, type DirectorProject, type EditorSnapshot } from "./model/records";
import { sameValue } from "./model/ops/shared";

const LISTS = [
  ["object:", "objects"],
  ["asset:", "assets"],
  ["animation:", "animationAssets"],
  ["camera:", "cameras"],
] as const;
const LIST_KEYS = new Set<string>(LISTS.map(([, key]) => key));
const SETTING = "setting:";
const EDITOR = "editor:";

type Listed = { id: string };
const listOf = (p: DirectorProject, key: (typeof LISTS)[number][1]): Listed[] =>
  (Array.isArray(p[key]) ? p[key] : []) as Listed[];

export function diffScene(a: EditorSnapshot, b: EditorSnapshot): Map<string, RecordChange> {
  const out = new Map<string, RecordChange>();
  if (a.project !== b.project) {
    for (const [prefix, key] of LISTS)
      diffList(prefix, listOf(a.project, key), listOf(b.project, key), sameValue, out);
    const keys = new Set([...Object.keys(a.project), ...Object.keys(b.project)]);
    for (const key of keys) {
      if (LIST_KEYS.has(key)) continue;
      const x = (a.project as unknown as Record<string, unknown>)[key];
      const y = (b.project as unknown as Record<string, unknown>)[key];
      if (!sameValue(x, y)) out.set(SETTING + key, { before: x, after: y });
    }
  }
  for (const field of EDITOR_FIELDS)
    if (!sameValue(a[field], b[field]))
      out.set(EDITOR + field, { before: a[field], after: b[field] });
  return out;
}

export function sceneRecord(v: EditorSnapshot, id: string): unknown {
  for (const [prefix, key] of LISTS) {
    if (id === `order:${prefix}`) return listOf(v.project, key).map((x) => x.id);
    if (id.startsWith(prefix)) return listOf(v.project, key).find((x) => prefix + x.id === id);
  }
  if (id.startsWith(SETTING))
    return (v.project as unknown as Record<string, unknown>)[id.slice(SETTING.length)];
  if (id.startsWith(EDITOR))
    return (v as unknown as Record<string, unknown>)[id.slice(EDITOR.length)];
  return undefined;
}

/** The snapshot with the given records put in place; `undefined` removes. */
export function putScene(v: EditorSnapshot, records: ReadonlyMap<string, unknown>): EditorSnapshot {
  const project = { ...v.project } as unknown as Record<string, unknown>;
  for (const [prefix, key] of LISTS)
    project[key] = putList(prefix, listOf(v.project, key), records, (t) => t);
  const out = { ...v } as unknown as Record<string, unknown>;
  for (const [id, value] of records) {
    if (id.startsWith(SETTING)) {
      if (value === undefined) delete project[id.slice(SETTING.length)];
      else project[id.slice(SETTING.length)] = value;
    } else if (id.startsWith(EDITOR)) out[id.slice(EDITOR.length)] = value;
  }
  out.project = project;
  return out as unknown as EditorSnapshot;
}

export const snapshotOf = (s: EditorSnapshot): EditorSnapshot => {
  const out = { project: s.project } as Record<string, unknown>;
  for (const key of EDITOR_FIELDS) out[key] = s[key];
  return out as unknown as EditorSnapshot;
};

export function sameSnapshot(a: EditorSnapshot, b: EditorSnapshot): boolean {
  for (const key of EDITOR_FIELDS) if (!sameValue(a[key], b[key])) return false;
  return sameValue(a.project, b.project);
}

/**
 * A snapshot whose records were put back beside changes made since: what names a record that
 * is gone now (the selection, the active camera, the panorama) lets go of it.
 */
export function keptConsistent(v: EditorSnapshot): EditorSnapshot {
  const p = v.project;
  const objects = new Set(p.objects.map((o) => o.id));
  const selected = v.selectedObjectIds.filter((id) => objects.has(id));
  const activeCameraId =
    p.activeCameraId && p.cameras.some((c) => c.id === p.activeCameraId)
      ? p.activeCameraId
      : (p.cameras[0]?.id ?? null);
  const panoramaAssetId =
    p.panoramaAssetId && p.assets.some((a) => a.id === p.panoramaAssetId)
      ? p.panoramaAssetId
      : null;
  const project =
    activeCameraId === p.activeCameraId && panoramaAssetId === p.panoramaAssetId
      ? p
      : { ...p, activeCameraId, panoramaAssetId };
  return selected.length === v.selectedObjectIds.length && project === p
    ? v
    : { ...v, project, selectedObjectIds: selected };
}
