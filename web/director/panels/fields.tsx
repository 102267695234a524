// The field widgets the inspectors share. Each interaction is one undo step: a batch begins
// when the user takes hold of a field and ends when they let go (or the field goes away).
import type { ReactNode } from "react";
import { colourInputValue } from "../../frame/colourValue";
import { EASING_CURVES, matchingEasingCurve } from "../model/pathPresets";
import { useAppStore } from "../../canvas/model/appStore";
import { fieldRecord } from "../../frame/fieldHistory";
import { useDirectorStore } from "../store";
import { fieldSubject, useHeldSubject, useUndoBatch } from "./fieldHold";

export function InspectorPanel({
  title,
  label,
  className,
  tabs,
  tab,
  onTab,
  footer,
  children,
}: {
  title: string;
  label: string;
  className: string;
  tabs?: { id: string; label: string }[];
  tab?: string;
  onTab?: (id: string) => void;
  footer?: ReactNode;
  children?: ReactNode;
}) {
  // the fields' typing histories are those of what the panel shows: a field shown for the next
  // object starts with that object's own
  const project = useAppStore((s) => s.activeProjectId);
  const subject = useDirectorStore(fieldSubject);
  return (
    <section
      className={`panel-card right-inspector ${className}`}
      aria-label={label}
      {...fieldRecord("director", project, subject)}
    >
      <header className="inspector-header">{title}</header>
      {tabs ? (
        <div className="inspector-tabs" role="tablist" aria-label={`${title}面板标签`}>
          {tabs.map((t) => (
            <button
              key={t.id}
              type="button"
              aria-pressed={tab === t.id}
              className={tab === t.id ? "is-active" : ""}
              onClick={() => onTab?.(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
      ) : null}
      <div className="inspector-content">{children}</div>
      {footer ? <footer className="inspector-footer">{footer}</footer> : null}
    </section>
  );
}

export function Section({
  title,
  name,
  children,
}: {
  title: string;
  name?: string;
  children?: ReactNode;
}) {
  return (
    <div className="inspector-section" role="group" aria-label={name ?? title}>
      <div className="inspector-section-title">{title}</div>
      {children}
    </div>
  );
}

/** An input written on every change; holding it, from focus to blur, is one undo step. */
function BatchedInput({
  type,
  name,
  value,
  onChange,
}: {
  type: "text" | "color";
  name: string;
  value: string;
  onChange: (v: string) => void;
}) {
  const batch = useUndoBatch();
  // each keystroke writes to the object shown; a selection change under the field starts the
  // next object's own undo step
  const subject = useHeldSubject(() => {
    batch.end();
    batch.begin();
  });
  return (
    <input
      type={type}
      aria-label={name}
      value={value}
      onFocus={() => {
        subject.hold();
        batch.begin();
      }}
      onBlur={() => {
        subject.release();
        batch.end();
      }}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

export function TextField({
  label,
  name,
  value,
  onChange,
}: {
  label: string;
  name: string;
  value: string;
  onChange: (v: string) => void;
}) {
  return (
    <label className="inspector-field text-field">
      <span className="inspector-label">{label}</span>
      <BatchedInput type="text" name={name} value={value} onChange={onChange} />
    </label>
  );
}

export function CheckField({
  label,
  name,
  checked,
  onChange,
}: {
  label: string;
  name?: string;
  checked: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <label className="inspector-field check-field">
      <input
        type="checkbox"
        aria-label={name ?? label}
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span>{label}</span>
    </label>
  );
}

export function ColourField({
  label,
  name,
  value,
  onChange,
}: {
  label: string;
  name: string;
  value: string;
  onChange: (v: string) => void;
}) {
  return (
    <div className="inspector-field colour-field">
      <span className="inspector-label">{label}</span>
      <BatchedInput
        type="color"
        name={name}
        value={colourInputValue(value, "#ffffff")}
        onChange={onChange}
      />
      <BatchedInput type="text" name={`${name} HEX`} value={value} onChange={onChange} />
    </div>
  );
}

/** The four in-segment easing curves as pressed buttons; pressing one writes a copy of its curve. */
export function EasingPicker({
  label = "段内节奏",
  curve,
  onChange,
}: {
  label?: string;
  curve: readonly number[] | undefined;
  onChange: (curve: [number, number, number, number]) => void;
}) {
  const current = matchingEasingCurve(curve);
  return (
    <div className="route-custom-easing" role="group" aria-label={label}>
      <span className="inspector-label">{label}</span>
      {EASING_CURVES.map((e) => (
        <button
          key={e.id}
          type="button"
          aria-pressed={current === e.id}
          className={current === e.id ? "is-active" : undefined}
          onClick={() => onChange([...e.curve] as [number, number, number, number])}
        >
          {e.label}
        </button>
      ))}
    </div>
  );
}
