// The bench's one-click moves: the template groups, the subject and range they are built
// around, and what a community template tells of itself.
import { STUDIO_TEXTS as T } from "../deskTexts";
import { CAMERA_PATH_TEMPLATES } from "../model/templates";
import type { SceneObject } from "../model/records";
import { BatchedRange } from "./numberFields";
import { useUndoBatch } from "./fieldHold";
import type { StudioState } from "./motionStudioState";
import { SettingRow } from "./SettingRow";

export function TemplatePanel({
  st,
  targets,
  onSubject,
  onScale,
  activeTemplate,
  onApply,
}: {
  st: StudioState;
  /** The template of the shown camera's move, if it has one. */
  activeTemplate: string | null;
  targets: SceneObject[];
  /** The subject was chosen: the shown camera's move is built again around it. */
  onSubject: (id: string) => void;
  /** The range was changed: the shown camera's move is built again at it. */
  onScale: (scale: number) => void;
  onApply: (templateId: string) => void;
}) {
  const scaleBatch = useUndoBatch();
  const groupTemplates = CAMERA_PATH_TEMPLATES.filter((t) => t.group === st.group);
  const active = CAMERA_PATH_TEMPLATES.find((t) => t.id === activeTemplate);
  const contribution = active && "contribution" in active ? active.contribution : null;
  return (
    <div className="motion-template-panel" role="group" aria-label={T.templates}>
      <strong>{T.templatesHeading}</strong>
      <span>{T.templatesSub}</span>
      <div className="motion-template-tabs" role="tablist" aria-label={T.templateTabs}>
        {(["official", "community"] as const).map((g) => (
          <button
            key={g}
            type="button"
            aria-pressed={st.group === g}
            onClick={() => st.setGroup(g)}
          >
            {g === "official" ? T.official : T.community}
            {CAMERA_PATH_TEMPLATES.filter((t) => t.group === g).length}
          </button>
        ))}
      </div>
      <div className="motion-template-controls">
        <label>
          {T.subject}
          <select
            aria-label={T.subjectName}
            value={st.subjectId}
            onChange={(e) => {
              st.setSubjectId(e.target.value);
              onSubject(e.target.value);
            }}
          >
            <option value="">{T.fixedCentre}</option>
            {targets.map((o) => (
              <option key={o.id} value={o.id}>
                {o.name}
              </option>
            ))}
          </select>
        </label>
        <SettingRow title={T.range} shown={`${Math.round(st.scale * 100)}%`}>
          <BatchedRange
            name={T.rangeName}
            min={0.5}
            max={3}
            step={0.25}
            value={st.scale}
            batch={scaleBatch}
            onChange={(v) => {
              st.setScale(v);
              onScale(v);
            }}
          />
        </SettingRow>
      </div>
      <div className="motion-template-grid">
        {groupTemplates.map((t) => (
          <button
            key={t.id}
            type="button"
            title={t.description}
            aria-label={T.applyTemplate(t.label)}
            className={activeTemplate === t.id ? "is-active" : ""}
            onClick={() => onApply(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {st.group === "community" ? (
        <div className="motion-community-template-meta" aria-label={T.communityMeta}>
          {active && contribution ? (
            <>
              <div>{`${active.label} · v${active.version}`}</div>
              <div>{T.suitable(active.description, active.suitableFor)}</div>
              <div>{T.contributor(contribution.contributorName)}</div>
              <div>{T.licence(contribution.license)}</div>
              {contribution.contact ? <div>{T.contact(contribution.contact)}</div> : null}
              {contribution.sourceUrl ? (
                <a href={contribution.sourceUrl} target="_blank" rel="noopener noreferrer">
                  {T.source}
                </a>
              ) : null}
            </>
          ) : (
            T.communityHint
          )}
        </div>
      ) : null}
    </div>
  );
}
