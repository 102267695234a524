// Pieces the studio's dialogs share: the model choice of a step, the step's skills to pick and the
// final prompt as the user edits it.
import type { ReactNode } from "react";
import type { FlowSkill } from "../model/flowRecord";
import "./gen.css";

export interface ModelOption {
  id: string;
  label?: string;
}

/** The wanted model when the step offers it, else the step's first one. */
export const offeredModel = (options: ModelOption[], wanted: string): string =>
  options.some((o) => o.id === wanted) ? wanted : (options[0]?.id ?? "");

export function ModelPick(props: {
  label: string;
  options: ModelOption[];
  model: string;
  onChange: (id: string) => void;
  empty: ReactNode;
}) {
  const { label, options, model, onChange } = props;
  return (
    <section>
      <label className="studio-gen-label">{label}</label>
      {options.length > 0 ? (
        <select aria-label={label} value={model} onChange={(e) => onChange(e.target.value)}>
          {options.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label || o.id}
            </option>
          ))}
        </select>
      ) : (
        <div className="studio-gen-note">{props.empty}</div>
      )}
    </section>
  );
}

/** The step's skills as chips to switch; a required one shows its mark. */
export function SkillChips(props: {
  label: string;
  skills: FlowSkill[];
  selected: string[];
  requiredMark: string;
  empty: ReactNode;
  onClick: (skill: FlowSkill) => void;
}) {
  return (
    <section>
      <label className="studio-gen-label">{props.label}</label>
      {props.skills.length > 0 ? (
        <div className="studio-gen-chips">
          {props.skills.map((s) => {
            const on = props.selected.includes(String(s.id));
            return (
              <button
                key={String(s.id)}
                type="button"
                className={`studio-gen-chip${on ? " on" : ""}${s.required ? " locked" : ""}`}
                title={s.description || s.name}
                aria-pressed={on}
                onClick={() => props.onClick(s)}
              >
                {s.name}
                {s.required ? ` · ${props.requiredMark}` : ""}
              </button>
            );
          })}
        </div>
      ) : (
        <div className="studio-gen-note">{props.empty}</div>
      )}
    </section>
  );
}

/** The final prompt; `onType` hears the user's own typing, which a later render must not undo. */
export function PromptField(props: {
  label: string;
  value: string;
  placeholder?: string;
  note: ReactNode;
  onType: (text: string) => void;
}) {
  return (
    <section>
      <label className="studio-gen-label">{props.label}</label>
      <textarea
        aria-label={props.label}
        rows={4}
        value={props.value}
        placeholder={props.placeholder}
        onChange={(e) => props.onType(e.target.value)}
      />
      <div className="studio-gen-note">{props.note}</div>
    </section>
  );
}
