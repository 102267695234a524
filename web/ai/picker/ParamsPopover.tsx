import { useEffect, useState } from "react";
import { Dices } from "lucide-react";
import {
  controlKind,
  controlWidth,
  enabledOptions,
  optionBadge,
  SPAN_WIDTH,
  visibleParams,
  type ParamOption,
  type Params,
} from "../catalogue/paramSchema";
import { PICKER_TEXTS as T } from "../catalogue/texts";
import type { ParamDef } from "../catalogue/types";
import type { PickerNode } from "./ModelPicker";
import "./picker.css";

export interface ParamsPopoverProps {
  node: PickerNode;
  update: (nodeId: string, patch: { params: Params }) => void;
}

const CLAMP_HINT_MS = 2500;
const RATIO = /^(\d+(?:\.\d+)?)\s*[:：x×]\s*(\d+(?:\.\d+)?)$/;

function ratioIcon(value: string): { width: number; height: number } {
  const m = RATIO.exec(value.trim());
  let w = m ? Number(m[1]) : 16;
  let h = m ? Number(m[2]) : 9;
  if (!(w > 0 && h > 0)) [w, h] = [16, 9];
  return w / h >= 16 / 11
    ? { width: 16, height: (16 * h) / w }
    : { width: (11 * w) / h, height: 11 };
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The bounds of the dice: whole numbers inside the parameter's own bounds, 1 to 999999 by default. */
function randomBounds(def: ParamDef): { low: number; high: number } {
  const low = finite(def.min) && def.min >= 1 ? Math.ceil(def.min) : 1;
  const high = finite(def.max) && Math.floor(def.max) >= low ? Math.floor(def.max) : 999999;
  return { low, high };
}

function helpText(def: ParamDef): string {
  if (def.help) return def.help;
  if (def.tip) return def.tip;
  return typeof def.summary === "string" ? def.summary : "";
}

function OptionContent({ option }: { option: ParamOption }) {
  const { main, badge, rec } = optionBadge(option);
  return (
    <>
      <span>{main}</span>
      {badge ? <span className={`gs-opt-badge${rec ? " rec" : ""}`}>{badge}</span> : null}
    </>
  );
}

function NumberControl({
  def,
  value,
  write,
}: {
  def: ParamDef;
  value: unknown;
  write: (v: unknown) => void;
}) {
  const [hint, setHint] = useState("");
  useEffect(() => {
    if (!hint) return;
    const timer = setTimeout(() => setHint(""), CLAMP_HINT_MS);
    return () => clearTimeout(timer);
  }, [hint]);
  const { low, high } = randomBounds(def);
  const shown = value === undefined || value === null ? "" : String(value);
  return (
    <div className="gs-param-numwrap">
      <input
        className="gs-param-num"
        type="number"
        min={def.min}
        max={def.max}
        step={def.step ?? 1}
        value={shown}
        onChange={(e) => write(e.target.value === "" ? "" : Number(e.target.value))}
        onBlur={(e) => {
          const n = Number(e.target.value);
          if (e.target.value === "" || !Number.isFinite(n)) return;
          let clamped = n;
          if (finite(def.min) && clamped < def.min) clamped = def.min;
          if (finite(def.max) && clamped > def.max) clamped = def.max;
          if (clamped === n) return;
          write(clamped);
          const bounds = [def.min, def.max].filter(finite).join(" ~ ");
          setHint(T.clamped(clamped, bounds));
        }}
      />
      {def.random ? (
        <button
          type="button"
          className="gs-param-random"
          title={T.random(low, high)}
          onClick={() => write(low + Math.floor(Math.random() * (high - low + 1)))}
        >
          <Dices size={12} />
        </button>
      ) : null}
      {hint ? <span className="gs-param-clamp-hint">{hint}</span> : null}
    </div>
  );
}

function Control({
  def,
  value,
  write,
}: {
  def: ParamDef;
  value: unknown;
  write: (v: unknown) => void;
}) {
  const kind = controlKind(def);
  const options = enabledOptions(def);
  const text = value === undefined || value === null ? "" : String(value);
  const highlighted = options.find((o) => o.value === text)?.value ?? options[0]?.value;
  switch (kind) {
    case "ratio":
      return (
        <div className="gs-ratio-grid">
          {options.map((o) => (
            <button
              key={o.value}
              type="button"
              className={`gs-ratio-opt${o.value === highlighted ? " on" : ""}`}
              title={o.label}
              onClick={() => write(o.value)}
            >
              <span className="gs-ratio-ic" style={ratioIcon(o.value)} />
              <span>{o.label}</span>
            </button>
          ))}
        </div>
      );
    case "segment":
    case "select": {
      const [wrap, cell] =
        kind === "segment" ? ["gs-seg-row", "gs-seg-opt"] : ["gs-enum-grid", "gs-enum-opt"];
      return (
        <div className={wrap}>
          {options.map((o) => (
            <button
              key={o.value}
              type="button"
              className={`${cell}${o.value === highlighted ? " on" : ""}`}
              title={o.label}
              onClick={() => write(o.value)}
            >
              <OptionContent option={o} />
            </button>
          ))}
        </div>
      );
    }
    case "text":
      return (
        <textarea
          className="gs-param-text"
          rows={2}
          value={text}
          onChange={(e) => write(e.target.value)}
        />
      );
    case "switch": {
      const on =
        value === true ||
        value === "true" ||
        (value === undefined && (def.def === true || def.def === "true"));
      return (
        <button
          type="button"
          role="switch"
          aria-checked={on}
          className={`gs-switch${on ? " on" : ""}`}
          onClick={() => write(!on)}
        />
      );
    }
    default:
      return <NumberControl def={def} value={value} write={write} />;
  }
}

export function ParamsPopover({ node, update }: ParamsPopoverProps) {
  const model = typeof node.params?.model === "string" ? node.params.model : "";
  const defs = visibleParams(model, node.type).filter((d) => !/^ref_/i.test(String(d.key)));
  return (
    <div className="gs-params-pop nowheel nodrag nopan">
      <div className="gs-params-grid">
        {defs.map((d) => {
          const key = String(d.key);
          const stored = node.params?.[key];
          const value = stored === undefined ? d.def : stored;
          const help = helpText(d);
          const write = (v: unknown) =>
            update(node.id, { params: { ...(node.params ?? {}), [key]: v } });
          return (
            <div
              key={key}
              className={`gs-param-row${controlWidth(d) > SPAN_WIDTH ? " span-2" : ""}`}
              data-param={key}
            >
              <div className="gs-param-label">
                <span>{d.label ?? key}</span>
                {d.required ? (
                  <span className="gs-param-req" title={T.required}>
                    *
                  </span>
                ) : null}
                {help ? (
                  <span className="gs-param-help" title={help}>
                    ?
                  </span>
                ) : null}
              </div>
              <Control def={d} value={value} write={write} />
              {d.hint ? <div className="gs-param-hint">{d.hint}</div> : null}
            </div>
          );
        })}
      </div>
    </div>
  );
}
