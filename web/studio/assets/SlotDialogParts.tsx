// The slot dialog's parts: the skill catalogue its view presets come from, the presets, the main
// picture's earlier prompts and the other slots' pictures to send as references.
import { useCallback, useEffect, useRef, useState } from "react";
import { loadSkillCatalog, skillCatalogLoaded, type FlowSkill } from "../ai/studioFlow";
import type { Character } from "../model/studioTypes";
import { PROMPT_SOURCE_LABELS } from "../model/studioText";
import { EDITOR_TEXTS as T } from "./assetTexts";
import { formatHistoryTime } from "./editorRules";
import { CharThumb } from "./Thumbs";

export type CatalogState = { state: "loading" | "done" | "error"; error: string };

function errorText(error: unknown): string {
  const e = error as { userMessage?: unknown; msg?: unknown; message?: unknown } | null;
  for (const v of [e?.userMessage, e?.msg, e?.message]) if (typeof v === "string" && v) return v;
  return T.catalogFailed;
}

/** The skill catalogue the view presets come from: asked for once per opening, with a retry. */
export function useSkillCatalog() {
  const [catalog, setCatalog] = useState<CatalogState>(() =>
    skillCatalogLoaded() ? { state: "done", error: "" } : { state: "loading", error: "" },
  );
  const live = useRef(true);
  const loadCatalog = useCallback(() => {
    setCatalog({ state: "loading", error: "" });
    loadSkillCatalog().then(
      () => live.current && setCatalog({ state: "done", error: "" }),
      (error) => live.current && setCatalog({ state: "error", error: errorText(error) }),
    );
  }, []);
  useEffect(() => {
    live.current = true;
    if (!skillCatalogLoaded()) loadCatalog();
    return () => {
      live.current = false;
    };
  }, [loadCatalog]);
  return { catalog, loadCatalog };
}

export function ViewPresets(props: {
  presets: FlowSkill[];
  chosen: string;
  catalog: CatalogState;
  onChoose: (id: string) => void;
  onRetry: () => void;
}) {
  const { presets, catalog } = props;
  const [moreOpen, setMoreOpen] = useState(false);
  const chip = (p: FlowSkill) => (
    <button
      key={String(p.id)}
      type="button"
      className={`studio-gen-chip${String(p.id) === props.chosen ? " on" : ""}`}
      title={p.description || p.name}
      onClick={() => {
        setMoreOpen(false);
        props.onChoose(String(p.id));
      }}
    >
      {p.name}
    </button>
  );
  return (
    <section>
      <label className="studio-gen-label">{T.presets}</label>
      {presets.length > 0 ? (
        <>
          <div className="studio-gen-chips">
            {presets.slice(0, 3).map(chip)}
            {presets.length > 3 ? (
              <button
                type="button"
                className="studio-gen-chip"
                title={T.morePresets}
                onClick={() => setMoreOpen((o) => !o)}
              >
                {T.more}
              </button>
            ) : null}
          </div>
          {moreOpen ? <div className="studio-gen-chips">{presets.slice(3).map(chip)}</div> : null}
        </>
      ) : catalog.state === "loading" ? (
        <div className="studio-gen-note">{T.presetsLoading}</div>
      ) : catalog.state === "error" ? (
        <div className="studio-gen-note">
          {catalog.error}{" "}
          <button type="button" className="ui-btn" onClick={props.onRetry}>
            {T.retry}
          </button>
        </div>
      ) : (
        <div className="studio-gen-note">{T.noPresets}</div>
      )}
    </section>
  );
}

/** The main picture's earlier prompts, newest first; a pick puts one in the box. */
export function PromptHistory(props: {
  history: NonNullable<Character["promptHistory"]>;
  onPick: (text: string) => void;
}) {
  return (
    <section>
      <label className="studio-gen-label">{T.history}</label>
      <div className="studio-gen-history">
        {props.history.map((h) => (
          <button
            key={h.id}
            type="button"
            className="ui-btn"
            title={T.historyPick}
            onClick={() => props.onPick(h.text)}
          >
            [{(PROMPT_SOURCE_LABELS as Record<string, string>)[h.source] ?? h.source}]{" "}
            {formatHistoryTime(h.at)} {h.text}
          </button>
        ))}
      </div>
    </section>
  );
}

/** The other slots' pictures, each sent as a reference when picked. */
export function RefPictures(props: {
  others: { slot: { key: string; label: string }; picture: string }[];
  picked: string[];
  onToggle: (picture: string) => void;
}) {
  return (
    <section>
      <label className="studio-gen-label">{T.refs}</label>
      <div className="studio-gen-chips">
        {props.others.map(({ slot: s, picture }) => (
          <button
            key={s.key}
            type="button"
            className={`studio-gen-chip${props.picked.includes(picture) ? " on" : ""}`}
            aria-pressed={props.picked.includes(picture)}
            onClick={() => props.onToggle(picture)}
          >
            <CharThumb rel={picture} alt={s.label} zoomable={false} />
            {s.label}
          </button>
        ))}
      </div>
    </section>
  );
}
