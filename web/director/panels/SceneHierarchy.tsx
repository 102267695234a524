import { useEffect, useMemo, useState, type MouseEvent } from "react";
import { Eye, EyeOff, Lock, LockOpen } from "lucide-react";
import { useDirectorStore } from "../store";
import { PANEL_TEXTS as T } from "../deskTexts";
import { filterSections, hierarchySections, rowSelected, type HierarchyRow } from "./hierarchy";
import { troubleLine, useModelTroubleMap } from "../modelTrouble";
import { shownSceneKey } from "../sceneTarget";
import { storageKeyOfUrl, type DirectorProject } from "../model/records";

/** Why the row's object draws nothing on the stage (its stored file), or null. */
function rowTrouble(
  troubles: ReturnType<typeof useModelTroubleMap>,
  project: DirectorProject,
  row: HierarchyRow,
): string | null {
  const asset = row.object?.assetRefId
    ? project.assets.find((a) => a.id === row.object!.assetRefId)
    : undefined;
  if (!asset) return null;
  const storageKey = asset.storageKey || storageKeyOfUrl(asset.url);
  return troubleLine(troubles, shownSceneKey(), { storageKey, fileName: asset.fileName });
}

function clickRow(row: HierarchyRow, e: MouseEvent) {
  const s = useDirectorStore.getState();
  const selection = s.selectedObjectIds;
  if (row.crowdId) {
    if (!e.shiftKey) return s.selectCrowd(row.crowdId);
    const all = row.objectIds.every((id) => selection.includes(id));
    for (const id of row.objectIds) {
      if (all || !selection.includes(id)) s.toggleObjectSelection(id);
    }
    return;
  }
  if (e.shiftKey) return s.toggleObjectSelection(row.id);
  if (row.object?.kind === "camera" && row.object.linkedCameraId) {
    return s.setActiveCamera(row.object.linkedCameraId);
  }
  s.selectObject(row.id);
}

export function SceneHierarchy() {
  const project = useDirectorStore((s) => s.project);
  const selectedCrowdId = useDirectorStore((s) => s.selectedCrowdId);
  const selectedObjectIds = useDirectorStore((s) => s.selectedObjectIds);
  const [search, setSearch] = useState("");
  const [expanded, setExpanded] = useState<string[]>([]);
  const troubles = useModelTroubleMap();
  const all = useMemo(() => hierarchySections(project), [project]);
  const sections = useMemo(() => filterSections(all, search), [all, search]);
  // A crowd that is gone is forgotten: a new crowd may be given its id and must start closed.
  useEffect(() => {
    const crowds = new Set(all.flatMap((section) => section.rows.map((r) => r.crowdId)));
    setExpanded((list) => {
      const kept = list.filter((id) => crowds.has(id));
      return kept.length === list.length ? list : kept;
    });
  }, [all]);
  const selection = { selectedCrowdId, selectedObjectIds };
  return (
    <div className="scene-hierarchy">
      <header className="hierarchy-header">
        <span>{T.hierarchyTitle}</span>
        <span>{T.objectCount(project.objects.length)}</span>
      </header>
      <input
        type="search"
        aria-label={T.search}
        placeholder={T.searchPlaceholder}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {sections.length === 0 && search.trim() ? (
        <p className="hierarchy-empty">{T.searchEmpty}</p>
      ) : (
        <div role="tree" aria-label={T.tree}>
          {sections.map((section) => (
            <div key={section.key} role="group" aria-label={T.sectionGroup(section.title)}>
              <div className="hierarchy-section-title">{section.title}</div>
              {section.rows.map((row) => {
                const open = row.crowdId ? expanded.includes(row.crowdId) : false;
                const trouble = rowTrouble(troubles, project, row);
                const classes = [
                  "object-row",
                  row.crowdId ? "object-row-crowd" : "",
                  rowSelected(row, selection) ? "is-selected" : "",
                  trouble ? "has-trouble" : "",
                ]
                  .filter(Boolean)
                  .join(" ");
                return (
                  <div key={row.id} className="object-row-wrap">
                    <div className={classes} role="treeitem" onClick={(e) => clickRow(row, e)}>
                      <span className={`object-icon icon-${row.icon}`} />
                      <span className="object-name">{row.name}</span>
                      {row.crowdId ? (
                        <button
                          type="button"
                          aria-label={open ? T.collapse(row.name) : T.expand(row.name)}
                          onClick={(e) => {
                            e.stopPropagation();
                            setExpanded((list) =>
                              open
                                ? list.filter((x) => x !== row.crowdId)
                                : [...list, row.crowdId!],
                            );
                          }}
                        >
                          {open ? "▾" : "▸"}
                        </button>
                      ) : row.object ? (
                        <>
                          <button
                            type="button"
                            aria-label={T.visibility(row.name)}
                            onClick={(e) => {
                              e.stopPropagation();
                              useDirectorStore.getState().toggleObjectVisible(row.id);
                            }}
                          >
                            {row.object.visible ? (
                              <Eye size={14} aria-hidden />
                            ) : (
                              <EyeOff size={14} aria-hidden />
                            )}
                          </button>
                          <button
                            type="button"
                            aria-label={T.lock(row.name)}
                            onClick={(e) => {
                              e.stopPropagation();
                              useDirectorStore.getState().toggleObjectLocked(row.id);
                            }}
                          >
                            {row.object.locked ? (
                              <Lock size={14} aria-hidden />
                            ) : (
                              <LockOpen size={14} aria-hidden />
                            )}
                          </button>
                        </>
                      ) : null}
                    </div>
                    {trouble ? (
                      <p className="object-row-trouble" role="note">
                        {trouble}
                      </p>
                    ) : null}
                    {open && row.members ? (
                      <div role="group" aria-label={T.members(row.name)}>
                        {row.members.map((m) => (
                          <div
                            key={m.id}
                            className="object-row object-row-member"
                            onClick={(e) => clickRow(row, e)}
                          >
                            {m.name}
                          </div>
                        ))}
                      </div>
                    ) : null}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
