// The optimiser model picker: one group per provider, a note float for the hovered model, over a
// backdrop that closes both. Drawn on the document body so no card clips it.
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import type { OptimizerGroup, OptimizerModel } from "../promptEditor";
import { notePlace, pickerPlace, type NoteFloat } from "./polishFlow";
import { POLISH_TEXTS as T } from "./texts";
import { LAYERS } from "../../../frame/shells/layers";

export interface PickerAnchor {
  x: number;
  y: number;
  groups: OptimizerGroup[];
}

const win = () => ({ width: window.innerWidth, height: window.innerHeight });
// React events bubble through portals along the component tree: a click here is not the card's.
const keep = (e: React.SyntheticEvent) => e.stopPropagation();

export function OptimizerPicker(props: {
  anchor: PickerAnchor;
  onChoose: (model: OptimizerModel) => void;
  onClose: () => void;
}) {
  const [note, setNote] = useState<NoteFloat | null>(null);
  const { onClose } = props;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      setNote(null);
      onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);

  const place = pickerPlace(props.anchor.x, props.anchor.y, win());
  const show = (m: OptimizerModel, el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    setNote({ name: m.alias, note: m.note, ...notePlace(r, win()) });
  };

  return createPortal(
    <>
      <div
        className="gs-pop-backdrop"
        style={{ zIndex: LAYERS.optimizerBackdrop }}
        onPointerDown={keep}
        onClick={(e) => {
          keep(e);
          setNote(null);
          onClose();
        }}
      />
      <div
        className="gs-opt-pick nowheel nodrag"
        role="menu"
        style={{
          position: "fixed",
          left: place.left,
          bottom: place.bottom,
          zIndex: LAYERS.optimizer,
        }}
        onClick={keep}
        onPointerDown={keep}
      >
        <div className="gs-opt-title">{T.pickTitle}</div>
        <div className="gs-opt-body">
          {props.anchor.groups.map((g) => (
            <div key={g.provider} className="gs-opt-group">
              <div className="gs-opt-group-name">{g.name}</div>
              {g.items.map((m) => (
                <button
                  key={m.model}
                  type="button"
                  role="menuitem"
                  className="gs-opt-item"
                  onMouseEnter={(e) => show(m, e.currentTarget)}
                  onMouseLeave={() => setNote(null)}
                  onClick={() => {
                    setNote(null);
                    props.onChoose(m);
                  }}
                >
                  <span className="gs-opt-name">{m.alias}</span>
                </button>
              ))}
            </div>
          ))}
        </div>
      </div>
      {note ? (
        <div
          className="gs-opt-note-float nodrag"
          style={{
            position: "fixed",
            zIndex: LAYERS.optimizerTip,
            width: note.width,
            left: note.left,
            ...(note.above ? { bottom: note.bottom } : { top: note.top }),
          }}
        >
          <div className="gs-opt-float-name">{note.name}</div>
          {note.note ? <div className="gs-opt-float-note">{note.note}</div> : null}
        </div>
      ) : null}
    </>,
    document.body,
  );
}
