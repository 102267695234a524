import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { ChevronDown, Check } from "lucide-react";
import type { TextModelEntry } from "../../studio/textModels";
import { WORKBENCH_TEXTS as T } from "./viewTexts";

export interface TextModelPickerProps {
  models: TextModelEntry[];
  value: string;
  onChange: (key: string) => void;
}

const labelOf = (m: TextModelEntry) => `${m.providerName} · ${m.alias}`;

/** The chosen model: the stored key when it is listed, else the first. */
export function chosenModel(models: TextModelEntry[], value: string): TextModelEntry | null {
  return models.find((m) => m.key === value) ?? models[0] ?? null;
}

/** The idea box's choice of the text model the studio's outline and script use. */
export function TextModelPicker({ models, value, onChange }: TextModelPickerProps) {
  const [at, setAt] = useState<{ left: number; top: number; width: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const chosen = chosenModel(models, value);

  useEffect(() => {
    if (!at) return;
    const close = () => setAt(null);
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!menu.current?.contains(t) && !button.current?.contains(t)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    window.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey);
    window.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("scroll", close, true);
    };
  }, [at]);

  const toggle = () => {
    if (at || models.length === 0) return setAt(null);
    const r = button.current!.getBoundingClientRect();
    setAt({ left: r.left, top: r.bottom + 4, width: r.width });
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className="tm-picker"
        title={T.pickerTitle}
        onClick={toggle}
      >
        <span>{chosen ? labelOf(chosen) : T.noTextModel}</span>
        <ChevronDown size={14} />
      </button>
      {at
        ? createPortal(
            <div
              ref={menu}
              className="tm-menu"
              style={{ position: "fixed", left: at.left, top: at.top, minWidth: at.width }}
            >
              {models.map((m) => (
                <button
                  key={m.key}
                  type="button"
                  className={`tm-item${m.key === chosen?.key ? " on" : ""}`}
                  onClick={() => {
                    onChange(m.key);
                    setAt(null);
                  }}
                >
                  <span>{labelOf(m)}</span>
                  {m.key === chosen?.key ? <Check size={14} /> : null}
                </button>
              ))}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
