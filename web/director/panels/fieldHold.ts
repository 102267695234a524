// Holding a field: one undo batch from taking hold of a field to letting go, the subject the
// field stands for while held, and the number box's typed text with what it writes and when.
import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from "react";
import { useDirectorStore } from "../store";
import { clamp } from "../model/vec";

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

/**
 * What the desk's fields stand for: the selection, its path points and the active camera. When
 * it changes under a focused field, the field stands for the new object from then on.
 */
export const fieldSubject = (s: ReturnType<typeof useDirectorStore.getState>) =>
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
export function useHeldSubject(onMoved: () => void) {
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
export function useNumberBox({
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

/** A number as a field shows it: at most six decimals, no trailing zeros. */
export function numberText(v: number): string {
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
