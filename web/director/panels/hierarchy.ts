// The scene list's rows, in five fixed sections, and the search over them.
import type { DirectorProject, SceneObject } from "../model/records";
import { PANEL_TEXTS as T } from "../deskTexts";

type RowIcon = "camera" | "character" | "crowd" | "model" | "geometry";
export interface HierarchyRow {
  id: string;
  name: string;
  icon: RowIcon;
  object?: SceneObject;
  objectIds: string[];
  crowdId?: string;
  members?: { id: string; name: string; icon: "character" }[];
}
type SectionKey = "characters" | "crowd" | "geometry" | "my-models" | "cameras";
export interface HierarchySection {
  key: SectionKey;
  title: string;
  rows: HierarchyRow[];
}

const isModel = (p: DirectorProject, o: SceneObject) => {
  if (!o.assetRefId) return false;
  const asset = p.assets.find((a) => a.id === o.assetRefId);
  return !asset || asset.sourceType === "model";
};

export function hierarchySections(p: DirectorProject): HierarchySection[] {
  const sections: Record<SectionKey, HierarchyRow[]> = {
    characters: [],
    crowd: [],
    geometry: [],
    "my-models": [],
    cameras: [],
  };
  const crowds = new Map<string, HierarchyRow>();
  for (const o of p.objects) {
    const row: HierarchyRow = {
      id: o.id,
      name: o.name,
      icon: "model",
      object: o,
      objectIds: [o.id],
    };
    if (o.kind === "character") {
      if (o.crowdId && o.crowdLabel) {
        const member = { id: o.id, name: o.name, icon: "character" as const };
        const crowd = crowds.get(o.crowdId);
        if (crowd) {
          crowd.objectIds.push(o.id);
          crowd.members!.push(member);
        } else {
          const made: HierarchyRow = {
            id: o.crowdId,
            name: o.crowdLabel,
            icon: "crowd",
            objectIds: [o.id],
            crowdId: o.crowdId,
            members: [member],
          };
          crowds.set(o.crowdId, made);
          sections.crowd.push(made);
        }
      } else sections.characters.push({ ...row, icon: "character" });
    } else if (o.kind === "camera") sections.cameras.push({ ...row, icon: "camera" });
    else if (isModel(p, o)) sections["my-models"].push({ ...row, icon: "model" });
    else if (o.kind === "prop" && !o.assetRefId)
      sections.geometry.push({ ...row, icon: "geometry" });
  }
  const titles: Record<SectionKey, string> = {
    characters: T.sectionCharacters,
    crowd: T.sectionCrowd,
    geometry: T.sectionGeometry,
    "my-models": T.sectionModels,
    cameras: T.sectionCameras,
  };
  return (Object.keys(sections) as SectionKey[]).map((key) => ({
    key,
    title: titles[key],
    rows: sections[key],
  }));
}

/** Rows whose name, or some member's, holds the text; crowds keep only matching members. */
export function filterSections(sections: HierarchySection[], search: string): HierarchySection[] {
  const q = search.trim();
  if (!q) return sections.filter((s) => s.rows.length > 0);
  return sections
    .map((s) => ({
      ...s,
      rows: s.rows.flatMap((r) => {
        const members = r.members?.filter((m) => m.name.includes(q));
        if (r.name.includes(q)) return [r];
        if (members && members.length > 0) return [{ ...r, members }];
        return [];
      }),
    }))
    .filter((s) => s.rows.length > 0);
}

export function rowSelected(
  row: HierarchyRow,
  s: {
    selectedCrowdId: string | null;
    selectedObjectIds: string[];
  },
): boolean {
  if (row.crowdId) {
    return (
      s.selectedCrowdId === row.crowdId ||
      (row.objectIds.length > 0 && row.objectIds.every((id) => s.selectedObjectIds.includes(id)))
    );
  }
  return s.selectedObjectIds.includes(row.id);
}
