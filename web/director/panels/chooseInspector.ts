import { primaryObjectId, type DirectorState } from "../store";

export type InspectorKind = "scene" | "character" | "model" | "camera";

/** Which inspector the right-hand panel shows: the first rule that matches. */
export function chooseInspector(
  s: Pick<
    DirectorState,
    "viewMode" | "directorInspectorMode" | "selectedCrowdId" | "selectedObjectIds" | "project"
  >,
): InspectorKind {
  if (s.viewMode === "director" && s.directorInspectorMode === "scene") return "scene";
  if (s.selectedCrowdId) return "character";
  const id = primaryObjectId(s);
  const obj = id ? s.project.objects.find((o) => o.id === id) : undefined;
  if (obj?.kind === "character") return "character";
  const asset = obj?.assetRefId ? s.project.assets.find((a) => a.id === obj.assetRefId) : undefined;
  if (obj && (obj.kind === "prop" || asset?.sourceType === "model")) return "model";
  if (obj?.kind === "camera" || s.viewMode === "camera") return "camera";
  return "scene";
}
