// The slot dialog's choices that make its prompt: the skills, the view preset of a multi-view
// slot, the costume, and the reference pictures; each change renders the final prompt again,
// over the user's typing where the change asks for it.
import { useEffect, useState } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import type { FlowSkill } from "../ai/studioFlow";
import { localSlotPrompt, renderSlotPrompt, slotDefaultSkillIds } from "../gen/styleLookups";
import type { useGenDialog } from "../gen/useGenDialog";
import type { Character } from "../model/studioTypes";
import { slotPicture } from "./characterSlots";
import { chosenViewPreset, nextSkillSelection } from "./editorRules";

interface RenderInput {
  skillIds?: string[];
  viewPreset?: string;
  costume?: string;
  params?: Record<string, unknown>;
}

/** The preset a multi-view slot starts from next time, kept on the character. */
function keepViewPreset(characterId: string, id: string) {
  useAppStore.getState().updateStudio((s) => ({
    assets: {
      ...s.assets,
      characters: s.assets.characters.map((c) =>
        c.id === characterId ? { ...c, multiviewPresetId: id } : c,
      ),
    },
  }));
}

export function useSlotPrompt(props: {
  gen: ReturnType<typeof useGenDialog>;
  stored: Character;
  /** The character the dialog was opened for; another one opens it afresh. */
  characterId: string;
  slotKey: string;
  own: FlowSkill[];
  presets: FlowSkill[];
}) {
  const { gen, stored, slotKey, presets } = props;
  const multiview = slotKey === "multiview";
  const [skills, setSkills] = useState<string[]>([]);
  const [costume, setCostume] = useState("");
  const [refs, setRefs] = useState<string[]>([]);
  const [preset, setPreset] = useState("");

  /** Renders the final prompt; `replace` puts it in even over the user's typing. */
  const render = (input: RenderInput, replace: boolean) => {
    if (replace) gen.markEdited(false);
    const viewPreset = input.viewPreset ?? preset;
    gen.renderPrompt(
      () =>
        renderSlotPrompt(stored, slotKey, {
          skillIds: input.skillIds ?? skills,
          params: input.params ?? gen.params,
          viewSkillIds: multiview && viewPreset ? [viewPreset] : undefined,
          costume: input.costume,
        }).catch(() => ""),
      {
        replace,
        fallback: replace
          ? () => localSlotPrompt(stored, slotKey, { costume: input.costume })
          : undefined,
      },
    );
  };

  useEffect(() => {
    const opening = gen.reopen();
    const ids = slotDefaultSkillIds(slotKey);
    setSkills(ids);
    setCostume("");
    const main = slotPicture(stored, "main");
    setRefs(slotKey === "main" || !main ? [] : [main]);
    render({ skillIds: ids, params: opening.params }, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- opened afresh for another character or slot
  }, [props.characterId, slotKey]);

  const presetKey = presets.map((p) => String(p.id)).join(",");
  useEffect(() => {
    if (!multiview || presets.length === 0) return;
    const chosen = chosenViewPreset(presets, stored.multiviewPresetId);
    if (chosen !== preset) {
      setPreset(chosen);
      if (!gen.editedRef.current) render({ viewPreset: chosen }, false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the offer of presets decides the choice
  }, [presetKey]);

  return {
    skills,
    costume,
    refs,
    preset,
    clickSkill: (skill: FlowSkill) => {
      const next = nextSkillSelection(skills, skill, props.own);
      setSkills(next);
      render({ skillIds: next }, true);
    },
    choosePreset: (id: string) => {
      setPreset(id);
      if (id !== stored.multiviewPresetId) keepViewPreset(stored.id, id);
      render({ viewPreset: id }, true);
    },
    typeCostume: setCostume,
    /** The costume is rendered into the prompt once the field is left. */
    settleCostume: () => render({ costume }, true),
    toggleRef: (picture: string) =>
      setRefs((list) =>
        list.includes(picture) ? list.filter((p) => p !== picture) : [...list, picture],
      ),
  };
}
