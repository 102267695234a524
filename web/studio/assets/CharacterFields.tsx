// The character editor's form pieces: one labelled field, a titled list of rows, and the tip
// beside a title.
import { useState, type ReactNode } from "react";
import { CHAR_FIELD_LABELS, GENDER_OPTIONS, ROLE_PRESETS } from "../model/studioText";
import { EDITOR_TEXTS as T } from "./assetTexts";

export interface FieldSpec {
  key: string;
  wide?: boolean;
  rows?: number;
  note?: string;
}

function InfoTip({ text }: { text: string }) {
  const [open, setOpen] = useState(false);
  return (
    <span className="studio-info-tip">
      <button
        type="button"
        className="ui-btn"
        aria-label={T.infoTip}
        onClick={() => setOpen((o) => !o)}
        onBlur={() => setOpen(false)}
      >
        ?
      </button>
      {open ? (
        <span className="studio-info-tip-text" role="tooltip">
          {text}
        </span>
      ) : null}
    </span>
  );
}

/** A titled list of rows, each with its own fields and a remove button, and an add button. */
export function RowList<R extends { id: string }>(props: {
  title: string;
  tip: string;
  empty: string;
  addLabel: string;
  items: R[];
  rowData?: string;
  onChange: (items: R[]) => void;
  fresh: () => R;
  row: (item: R, set: (patch: Partial<R>) => void) => ReactNode;
}) {
  const { items, onChange } = props;
  const set = (id: string, patch: Partial<R>) =>
    onChange(items.map((x) => (x.id === id ? { ...x, ...patch } : x)));
  return (
    <div className="studio-char-field wide">
      <div className="studio-gen-label">
        {props.title} <InfoTip text={props.tip} />
      </div>
      {items.length === 0 ? <div className="studio-gen-note">{props.empty}</div> : null}
      {items.map((item) => (
        <div
          key={item.id}
          className="studio-char-row"
          {...(props.rowData ? { [`data-${props.rowData}`]: item.id } : {})}
        >
          {props.row(item, (patch) => set(item.id, patch))}
          <button
            type="button"
            className="ui-btn"
            onClick={() => onChange(items.filter((x) => x.id !== item.id))}
          >
            {T.remove}
          </button>
        </div>
      ))}
      <button type="button" className="ui-btn" onClick={() => onChange([...items, props.fresh()])}>
        {props.addLabel}
      </button>
    </div>
  );
}

export function CharField(props: {
  field: FieldSpec;
  value: string;
  onChange: (value: string) => void;
}) {
  const { field, value, onChange } = props;
  const label = CHAR_FIELD_LABELS[field.key] ?? field.key;
  let input: ReactNode;
  if (field.key === "role" || field.key === "gender") {
    const choices = field.key === "role" ? ROLE_PRESETS : GENDER_OPTIONS;
    input = (
      <select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">{T.unset}</option>
        {choices.map((c) => (
          <option key={c} value={c}>
            {c}
          </option>
        ))}
      </select>
    );
  } else if (field.rows) {
    input = (
      <textarea
        aria-label={label}
        rows={field.rows}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    );
  } else {
    input = <input aria-label={label} value={value} onChange={(e) => onChange(e.target.value)} />;
  }
  return (
    <label className={`studio-char-field${field.wide || field.rows ? " wide" : ""}`}>
      <span>{label}</span>
      {input}
      {field.note ? <span className="studio-gen-note">{field.note}</span> : null}
    </label>
  );
}
