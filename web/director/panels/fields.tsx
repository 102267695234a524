// The field widgets the inspectors share. Each interaction is one undo step: a batch begins
// when the user takes hold of a field and ends when they let go (or the field goes away).
import {
  Children,
  isValidElement,
  useEffect,
  useId,
  useRef,
  useState,
  type ChangeEvent,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { useDirectorStore } from "../store";
import { clamp } from "../model/vec";
import { EASING_CURVES, matchingEasingCurve } from "../model/pathPresets";
import type { Transform } from "../model/records";
import { PANEL_TEXTS } from "../deskTexts";

/** Begin and end an undo batch at most once per interaction; a pending one ends on unmount. */
export function useUndoBatch() {
  const open = useRef(false);
  useEffect(
    () => () => {
      if (open.current) {
        open.current = false;
        useDirectorStore.getState().endUndoBatch();
      }
    },
    [],
  );
  return {
    begin: () => {
      if (open.current) return;
      open.current = true;
      useDirectorStore.getState().beginUndoBatch();
    },
    end: () => {
      if (!open.current) return;
      open.current = false;
      useDirectorStore.getState().endUndoBatch();
    },
  };
}

/** A slider whose drag, from press to release, is one undo step of `batch`. */
export function BatchedRange({
  name,
  min,
  max,
  step,
  value,
  batch,
  onChange,
}: {
  name: string;
  min: number;
  max: number;
  step: number;
  value: number;
  batch: ReturnType<typeof useUndoBatch>;
  onChange: (v: number) => void;
}) {
  return (
    <input
      type="range"
      aria-label={name}
      min={min}
      max={max}
      step={step}
      value={value}
      onPointerDown={batch.begin}
      onPointerUp={batch.end}
      onPointerCancel={batch.end}
      onBlur={batch.end}
      onChange={(e) => onChange(Number(e.target.value))}
    />
  );
}

/** A number as a field shows it: at most six decimals, no trailing zeros. */
function numberText(v: number): string {
  return String(Math.round(v * 1e6) / 1e6);
}

/**
 * The value a committed text gives: a finite number clamped into the range, else null (the
 * stored value stays).
 */
function committedValue(text: string, min: number, max: number): number | null {
  const t = text.trim();
  const v = t === "" ? NaN : Number(t);
  return Number.isFinite(v) ? clamp(v, min, max) : null;
}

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
  return (
    <section className={`panel-card right-inspector ${className}`} aria-label={label}>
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

/**
 * What the desk's fields stand for: the selection, its path points and the active camera. When
 * it changes under a focused field, the field stands for the new object from then on.
 */
const fieldSubject = (s: ReturnType<typeof useDirectorStore.getState>) =>
  [
    s.selectedCrowdId ?? "",
    s.selectedObjectIds.join(","),
    s.selectedObjectMotionKeyframeId ?? "",
    s.selectedCameraKeyframeIds.join(","),
    s.project.activeCameraId ?? "",
  ].join("|");

/**
 * Follows the subject under a field held from focus to blur: `onMoved` runs (with the field
 * still held) when the subject changes while it is held. Gives the focus and blur handlers.
 */
function useHeldSubject(onMoved: () => void) {
  const subject = useDirectorStore(fieldSubject);
  const held = useRef<string | null>(null);
  const moved = useRef(onMoved);
  moved.current = onMoved;
  useEffect(() => {
    if (held.current === null || held.current === subject) return;
    held.current = subject;
    moved.current();
  }, [subject]);
  return {
    /** Whether the field is held and the subject it was held for is still the one shown. */
    same: () => held.current === null || held.current === subject,
    hold: () => {
      held.current = subject;
    },
    release: () => {
      held.current = null;
    },
  };
}

/**
 * The typed text of a number box over `value`. While the box has focus the text is the user's;
 * a typed number in range is written at once only when `live`, otherwise on Enter or leaving
 * the box, where it is clamped (a non-number keeps the value). Holding the box is one undo batch.
 * A number is written to the object the box shows: when the selection changes under the box,
 * what was typed and not yet written goes to the object it was typed for, and the box then
 * shows the new object's value and writes to it.
 */
function useNumberBox({
  value,
  min,
  max,
  live,
  onChange,
  batch,
}: {
  value: number;
  min: number;
  max: number;
  live: boolean;
  onChange: (v: number) => void;
  batch: ReturnType<typeof useUndoBatch>;
}) {
  const [text, setText] = useState(numberText(value));
  const typed = useRef(text);
  typed.current = text;
  const editing = useRef(false);
  const latest = useRef({ value, onChange });
  latest.current = { value, onChange };
  // the write of the object the box stands for; kept while the selection moves away, so that
  // what was typed for one object is written to it and not to the next
  const target = useRef(onChange);
  const startValue = useRef(value);
  const [focused, setFocused] = useState(false);
  const commitTo = (write: (v: number) => void) => {
    const v = committedValue(typed.current, min, max);
    if (v !== null && v !== startValue.current) write(v);
    if (v !== null) startValue.current = v;
    return v;
  };
  const subject = useHeldSubject(() => {
    commitTo(target.current);
    batch.end();
    target.current = latest.current.onChange;
    startValue.current = latest.current.value;
    setText(numberText(latest.current.value));
    batch.begin();
  });
  if (subject.same()) target.current = onChange;
  // A box that goes away while held (its panel closed, the inspector changed for another kind
  // of object) writes what was typed, as leaving it would: no blur reaches it then.
  const onUnmount = useRef(() => {});
  onUnmount.current = () => {
    if (editing.current) commitTo(target.current);
  };
  useEffect(() => () => onUnmount.current(), []);
  // Once let go, the box shows the value of what it now stands for.
  useEffect(() => {
    if (!focused) setText(numberText(value));
  }, [value, focused]);
  const write = (v: number) => (editing.current ? target.current : onChange)(v);
  const commit = () => {
    const v = commitTo(write);
    setText(numberText(v ?? startValue.current));
  };
  return {
    /** Show a value written by another control over the same number. */
    show: (v: number) => setText(numberText(v)),
    props: {
      value: text,
      onFocus: () => {
        editing.current = true;
        setFocused(true);
        subject.hold();
        target.current = onChange;
        startValue.current = value;
        batch.begin();
      },
      onChange: (e: ChangeEvent<HTMLInputElement>) => {
        setText(e.target.value);
        if (!live) return;
        const v = e.target.value.trim() === "" ? NaN : Number(e.target.value);
        if (Number.isFinite(v) && v >= min && v <= max) write(v);
      },
      onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => {
        if (e.key === "Enter") commit();
      },
      onBlur: () => {
        commit();
        editing.current = false;
        subject.release();
        setFocused(false);
        batch.end();
      },
    },
  };
}

/**
 * A slider and a number box over one value. The slider writes at once, within its range. A
 * typed number is written while typing only when `live` and within the range; otherwise it
 * waits for Enter or leaving the box, where it is clamped (a non-number keeps the value).
 */
export function RangeField({
  label,
  name,
  value,
  min,
  max,
  step,
  live = false,
  rangeName = `${name}滑杆`,
  onChange,
}: {
  label: string;
  name: string;
  value: number;
  min: number;
  max: number;
  step: number;
  live?: boolean;
  /** The slider's accessible name, when it is not the box's name followed by 滑杆. */
  rangeName?: string;
  onChange: (v: number) => void;
}) {
  const batch = useUndoBatch();
  const box = useNumberBox({ value, min, max, live, onChange, batch });
  return (
    <div className="inspector-field range-field">
      <span className="inspector-label">{label}</span>
      <input
        type="range"
        aria-label={rangeName}
        min={min}
        max={max}
        step={step}
        value={clamp(value, min, max)}
        onPointerDown={batch.begin}
        onPointerUp={batch.end}
        onPointerCancel={batch.end}
        onChange={(e) => {
          const v = clamp(Number(e.target.value), min, max);
          box.show(v);
          onChange(v);
        }}
      />
      <input type="number" aria-label={name} min={min} max={max} step={step} {...box.props} />
    </div>
  );
}

/** A labelled number without a slider, committed like the range field's box. */
export function NumberField({
  label,
  name,
  value,
  step,
  min = -Infinity,
  max = Infinity,
  disabled,
  onChange,
}: {
  label?: string;
  name: string;
  value: number;
  step: number;
  min?: number;
  max?: number;
  disabled?: boolean;
  onChange: (v: number) => void;
}) {
  const batch = useUndoBatch();
  const box = useNumberBox({ value, min, max, live: true, onChange, batch });
  const input = (
    <input
      type="number"
      aria-label={name}
      step={step}
      min={Number.isFinite(min) ? min : undefined}
      max={Number.isFinite(max) ? max : undefined}
      disabled={disabled}
      {...box.props}
    />
  );
  if (label === undefined) return input;
  return (
    <label className="inspector-field number-field">
      <span className="inspector-label">{label}</span>
      {input}
    </label>
  );
}

/** Decimal places of a number as written (at most six). */
function decimals(v: number): number {
  const t = numberText(v);
  const dot = t.indexOf(".");
  return dot < 0 ? 0 : Math.min(6, t.length - dot - 1);
}

/**
 * The text a drag or a key step writes: `steps` steps of `step` from `start`, clamped, with the
 * larger of the step's and the start's decimal places and no trailing zeros.
 */
export function steppedText(
  start: number,
  steps: number,
  step: number | undefined,
  min = -Infinity,
  max = Infinity,
): string {
  const size = step !== undefined && Number.isFinite(step) && step > 0 ? step : 1;
  const places = Math.max(decimals(size), decimals(start));
  const v = clamp(start + steps * size, min, max);
  return String(Number(v.toFixed(places)));
}

/**
 * The whole steps a drag of `dx` px makes, one per 10 px, rounded to the nearest; a tie goes to
 * the even step, so a drag rounds alike to either side.
 */
export function dragSteps(dx: number): number {
  const x = dx / 10;
  const r = Math.round(x);
  return Math.abs(x % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

/**
 * One axis: a handle with the axis letter that drags or steps the value, and its number box.
 * A drag with the primary button is one undo step, and so is holding the box.
 */
function AxisInput({
  axis,
  name,
  value,
  step,
  min,
  max,
  onChange,
}: {
  axis: string;
  name: string;
  value: number;
  step: number;
  min: number;
  max: number;
  onChange: (v: number) => void;
}) {
  const dragBatch = useUndoBatch();
  const boxBatch = useUndoBatch();
  const box = useNumberBox({ value, min, max, live: true, onChange, batch: boxBatch });
  const drag = useRef<{ x: number; start: number; text: string; stop: () => void } | null>(null);
  const latest = useRef(onChange);
  latest.current = onChange;
  useEffect(() => () => drag.current?.stop(), []);
  const write = (text: string) => {
    box.show(Number(text));
    latest.current(Number(text));
  };
  const startDrag = (e: ReactPointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    drag.current?.stop();
    const move = (ev: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      const text = steppedText(d.start, dragSteps(ev.clientX - d.x), step, min, max);
      if (text === d.text) return;
      d.text = text;
      write(text);
    };
    const stop = () => {
      document.removeEventListener("pointermove", move);
      document.removeEventListener("pointerup", stop);
      document.removeEventListener("pointercancel", stop);
      drag.current = null;
      dragBatch.end();
    };
    drag.current = { x: e.clientX, start: value, text: numberText(value), stop };
    dragBatch.begin();
    document.addEventListener("pointermove", move);
    document.addEventListener("pointerup", stop);
    document.addEventListener("pointercancel", stop);
  };
  return (
    <span className="axis-input">
      <button
        type="button"
        className="axis-handle"
        aria-label={`${name} 拖动调整`}
        onPointerDown={startDrag}
        onKeyDown={(e) => {
          if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
          e.preventDefault();
          const text = steppedText(value, e.key === "ArrowUp" ? 1 : -1, step, min, max);
          if (text !== numberText(value)) write(text);
        }}
      >
        {axis}
      </button>
      <input type="number" aria-label={name} step={step} {...box.props} />
    </span>
  );
}

export function AxisGroup({
  label,
  name,
  value,
  step,
  min = -Infinity,
  max = Infinity,
  onChange,
}: {
  label: string;
  name: string;
  value: readonly number[];
  step: number;
  min?: number;
  max?: number;
  onChange: (axis: 0 | 1 | 2, v: number) => void;
}) {
  return (
    <div className="inspector-field axis-group" role="group" aria-label={label}>
      <span className="inspector-label">{label}</span>
      {(["X", "Y", "Z"] as const).map((axis, i) => (
        <AxisInput
          key={axis}
          axis={axis}
          name={`${name} ${axis}`}
          value={value[i] ?? 0}
          step={step}
          min={min}
          max={max}
          onChange={(v) => onChange(i as 0 | 1 | 2, v)}
        />
      ))}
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
        value={/^#[0-9a-f]{6}$/i.test(value) ? value : "#ffffff"}
        onChange={onChange}
      />
      <BatchedInput type="text" name={`${name} HEX`} value={value} onChange={onChange} />
    </div>
  );
}

export interface DropdownOption {
  value: string;
  label: string;
  disabled?: boolean;
}

/** Options given as `<option>` children: their value, text and disabled flag. */
function childOptions(children: ReactNode): DropdownOption[] {
  const list: DropdownOption[] = [];
  Children.forEach(children, (child) => {
    if (!isValidElement(child) || child.type !== "option") return;
    const props = child.props as { value?: unknown; disabled?: boolean; children?: ReactNode };
    const label = Children.toArray(props.children).join("");
    list.push({
      value: props.value === undefined ? label : String(props.value),
      label,
      disabled: !!props.disabled,
    });
  });
  return list;
}

/**
 * A button showing the chosen option that opens a list box. Arrow Down, Enter or Space opens
 * it; a press outside or Escape closes it; choosing an enabled option writes it and closes.
 */
export function Dropdown({
  name,
  value,
  options,
  disabled,
  onChange,
  children,
}: {
  name: string;
  value: string | null | undefined;
  options?: readonly DropdownOption[];
  disabled?: boolean;
  onChange: (v: string) => void;
  children?: ReactNode;
}) {
  const list = options ?? childOptions(children);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const listbox = useRef<HTMLDivElement | null>(null);
  const listId = useId();
  const chosen = list.find((o) => o.value === value) ?? list[0];
  useEffect(() => {
    if (!open) return;
    const press = (e: Event) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("mousedown", press, true);
    const current = listbox.current?.querySelector<HTMLElement>(
      '[role="option"][aria-selected="true"]',
    );
    current?.focus();
    return () => {
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("mousedown", press, true);
    };
  }, [open]);
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  const choose = (o: DropdownOption) => {
    if (o.disabled) return;
    close();
    if (o.value !== value) onChange(o.value);
  };
  const moveFocus = (delta: number) => {
    const items = Array.from(
      listbox.current?.querySelectorAll<HTMLElement>(
        '[role="option"]:not([aria-disabled="true"])',
      ) ?? [],
    );
    if (!items.length) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    items[(at + delta + items.length) % items.length].focus();
  };
  return (
    <div
      className="inspector-dropdown"
      ref={root}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
    >
      <button
        ref={button}
        type="button"
        className="inspector-dropdown-button"
        aria-label={name}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            setOpen(true);
          }
        }}
        onKeyUp={(e) => {
          // Space clicks on key up; it has opened the list already.
          if (e.key === " ") e.preventDefault();
        }}
      >
        {chosen?.label ?? "请选择"}
      </button>
      {open ? (
        <div
          ref={listbox}
          id={listId}
          className="inspector-dropdown-list"
          role="listbox"
          aria-label={name}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown" || e.key === "ArrowUp") {
              e.preventDefault();
              moveFocus(e.key === "ArrowDown" ? 1 : -1);
            }
          }}
        >
          {list.map((o) => (
            <div
              key={o.value}
              role="option"
              tabIndex={-1}
              aria-selected={o.value === chosen?.value}
              aria-disabled={o.disabled || undefined}
              className={o.value === chosen?.value ? "is-selected" : undefined}
              onClick={() => choose(o)}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  choose(o);
                }
              }}
            >
              {o.label}
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}

export function SelectField({
  label,
  name,
  value,
  options,
  disabled,
  onChange,
}: {
  label: string;
  name: string;
  value: string | null | undefined;
  options: readonly DropdownOption[];
  disabled?: boolean;
  onChange: (v: string) => void;
}) {
  return (
    <div className="inspector-field select-field">
      <span className="inspector-label">{label}</span>
      <Dropdown
        name={name}
        value={value}
        options={options}
        disabled={disabled}
        onChange={onChange}
      />
    </div>
  );
}

const TRANSFORM_ROWS = [
  ["position", PANEL_TEXTS.position, "位置", 0.1],
  ["rotation", PANEL_TEXTS.rotation, "旋转", 0.1],
  ["scale", PANEL_TEXTS.scale, "缩放", 0.01],
] as const;

/** Position, rotation and scale of a placed thing, each as three axes named after `prefix`. */
export function TransformFields({
  transform,
  prefix,
  onChange,
}: {
  transform: Transform;
  prefix: string;
  onChange: (key: keyof Transform, axis: 0 | 1 | 2, v: number) => void;
}) {
  return (
    <>
      {TRANSFORM_ROWS.map(([key, label, name, step]) => (
        <AxisGroup
          key={key}
          label={label}
          name={`${prefix}${name}`}
          value={transform[key]}
          step={step}
          onChange={(a, v) => onChange(key, a, v)}
        />
      ))}
    </>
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
