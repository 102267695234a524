// The prompt editor's two pickers, at the caret or the panel's skill button: the references
// after "@", and the skills after "/" with a search.
import { createPortal } from "react-dom";
import { REF_KIND_LABELS } from "../../catalogue/dialects";
import type { SkillCard } from "../../catalogue/plugins/matching";
import { LAYERS } from "../../../frame/shells/layers";
import { RefThumb } from "./RefThumb";
import type { PanelRef } from "./refKinds";
import { PROMPT_EDITOR_TEXTS as T } from "./texts";
import type { SkillPick, usePromptPickers } from "./usePromptPickers";

/** The open picker, over the whole page. */
export function PromptPickerLayer({
  pick,
  refs,
  skills,
}: {
  pick: ReturnType<typeof usePromptPickers>;
  refs: readonly PanelRef[];
  skills: readonly SkillCard[];
}) {
  return createPortal(
    <>
      {pick.atPick ? (
        <AtPicker at={pick.atPick} refs={refs} onChoose={pick.chooseRef} onClose={pick.closeAt} />
      ) : null}
      {pick.skillPick ? (
        <SkillPicker
          pick={pick.skillPick}
          skills={skills}
          search={pick.search}
          onSearch={pick.setSearch}
          onChoose={pick.chooseSkill}
          onClose={pick.closeSkillToEditor}
        />
      ) : null}
    </>,
    document.body,
  );
}

const keep = (e: React.SyntheticEvent) => e.stopPropagation();
// Other pop-ups style the shared backdrop class with layers of their own, and whichever sheet
// loads last wins: the pickers' backdrops keep their layer, just under the pickers, themselves.
const BACKDROP = { position: "fixed", inset: 0, zIndex: LAYERS.promptMenuBackdrop } as const;
const keepFocus = (e: React.MouseEvent) => e.preventDefault();

function AtPicker(props: {
  at: { left: number; bottom: number };
  refs: readonly PanelRef[];
  onChoose: (ref: PanelRef) => void;
  onClose: () => void;
}) {
  return (
    <>
      <div className="gs-pop-backdrop" style={BACKDROP} onClick={props.onClose} />
      <div
        className="gs-at-pick nodrag"
        role="listbox"
        style={{
          position: "fixed",
          left: props.at.left,
          top: props.at.bottom + 6,
          zIndex: LAYERS.promptMenu,
        }}
        onClick={keep}
      >
        {props.refs.map((ref) => (
          <button
            key={ref.n}
            type="button"
            className="gs-at-item nodrag"
            title={ref.name ? `@${ref.n} · ${ref.name}` : T.refTitle(ref.n)}
            onMouseDown={keepFocus}
            onClick={() => props.onChoose(ref)}
          >
            <span className={`gs-at-thumb kind-${ref.kind}`}>
              <RefThumb src={ref.src} kind={ref.kind} />
            </span>
            <span className="gs-at-name">
              {"@"}
              {ref.n}
              {" · "}
              {ref.name || `${REF_KIND_LABELS[ref.kind] ?? ref.kind} ${ref.perType}`}
            </span>
          </button>
        ))}
      </div>
    </>
  );
}

function SkillPicker(props: {
  pick: SkillPick;
  skills: readonly SkillCard[];
  search: string;
  onSearch: (s: string) => void;
  onChoose: (name: string) => void;
  onClose: () => void;
}) {
  const q = props.search.trim().toLowerCase();
  const list = q
    ? props.skills.filter((c) =>
        [c.name, c.description, ...(c.keywords ?? [])].some((v) =>
          String(v ?? "")
            .toLowerCase()
            .includes(q),
        ),
      )
    : props.skills;
  const { pick } = props;
  const left = Math.max(12, Math.min(pick.x, window.innerWidth - 282));
  const place = pick.above ? { bottom: window.innerHeight - pick.y + 6 } : { top: pick.y + 6 };
  return (
    <>
      <div className="gs-pop-backdrop" style={BACKDROP} onClick={props.onClose} />
      <div
        className="gs-skill-pick nodrag"
        style={{ position: "fixed", left, zIndex: LAYERS.promptMenuSide, ...place }}
        onClick={keep}
        onMouseDown={keep}
      >
        <input
          className="gs-skill-search"
          autoFocus
          placeholder={T.skillSearch}
          value={props.search}
          onChange={(e) => props.onSearch(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              props.onClose();
            } else if (e.key === "Enter") {
              e.preventDefault();
              if (list[0]) props.onChoose(list[0].name);
            }
          }}
        />
        <div className="gs-skill-list">
          {list.length === 0 ? (
            <div className="gs-skill-empty">{T.skillEmpty}</div>
          ) : (
            list.map((c) => (
              <button
                key={c.pluginId}
                type="button"
                className="gs-skill-item nodrag"
                title={c.description || c.name}
                onMouseDown={keepFocus}
                onClick={() => props.onChoose(c.name)}
              >
                <span className="gs-skill-item-name">/{c.name}</span>
                {c.description ? <span className="gs-skill-item-desc">{c.description}</span> : null}
              </button>
            ))
          )}
        </div>
      </div>
    </>
  );
}
