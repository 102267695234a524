// "我的工作流" in the model picker: the workflows the user imported, each listed as a
// "local:<id>" model, with the import of an API-format JSON file and a remove action.
import { useRef, useState, type ChangeEvent } from "react";
import {
  addLocalWorkflow,
  listLocalWorkflows,
  removeLocalWorkflow,
} from "../catalogue/localWorkflows";
import type { PickerGroup } from "../catalogue/pickerGroups";
import { LOCAL_GROUP_TEXTS } from "../comfy/texts";
import { isApiFormatWorkflow } from "../comfy/workflow";
import "./localWorkflowGroup.css";
import { messageOf } from "../../frame/messageOf";
import { FRAME_TEXTS } from "../../frame/frameTexts";

export const LOCAL_GROUP_ID = "__local__";
const PREFIX = "local:";

const T = LOCAL_GROUP_TEXTS;

export function localWorkflowGroup(): PickerGroup {
  return {
    providerId: LOCAL_GROUP_ID,
    providerName: T.group,
    hasKey: true,
    models: listLocalWorkflows().map((w) => ({ id: PREFIX + w.id, alias: w.name, group: w.group })),
  };
}

/** The imported workflow a file holds; throws the user's message when it is not one. */
async function importWorkflowFile(file: File): Promise<{ name: string }> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(await file.text());
  } catch {
    throw new Error(T.notJson);
  }
  if (!isApiFormatWorkflow(parsed)) throw new Error(T.notApi);
  const name = file.name.replace(/\.json$/i, "").trim() || file.name;
  addLocalWorkflow({ name, api: parsed });
  return { name };
}

export interface LocalWorkflowListProps {
  current: string;
  onPick: (modelId: string) => void;
  /** Called after an import or a removal, so that the picker reads the list again. */
  onChange: () => void;
}

export function LocalWorkflowList({ current, onPick, onChange }: LocalWorkflowListProps) {
  const input = useRef<HTMLInputElement>(null);
  const [note, setNote] = useState<{ text: string; error: boolean } | null>(null);
  const group = localWorkflowGroup();

  const onFile = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    try {
      const { name } = await importWorkflowFile(file);
      setNote({ text: T.imported(name), error: false });
      onChange();
    } catch (error) {
      setNote({ text: messageOf(error, FRAME_TEXTS.unknownReason), error: true });
    }
  };

  return (
    <div className="gs-local-list">
      {group.models.length === 0 ? <div className="gs-model-empty">{T.empty}</div> : null}
      {group.models.map((m) => (
        <div key={m.id} className="gs-local-row">
          <button
            type="button"
            className={`gs-model-row${m.id === current ? " on" : ""}`}
            data-model={m.id}
            title={m.alias}
            onClick={() => onPick(m.id)}
          >
            <span className="gs-model-alias">{m.alias}</span>
          </button>
          <button
            type="button"
            className="gs-local-remove"
            title={T.removeTip(m.alias)}
            onClick={() => {
              removeLocalWorkflow(m.id.slice(PREFIX.length));
              setNote(null);
              onChange();
            }}
          >
            {T.remove}
          </button>
        </div>
      ))}
      <button
        type="button"
        className="gs-local-import"
        title={T.importTip}
        onClick={() => input.current?.click()}
      >
        {T.importButton}
      </button>
      <input ref={input} type="file" accept=".json,application/json" hidden onChange={onFile} />
      {note ? (
        <div className={`gs-model-note${note.error ? " gs-local-error" : ""}`}>{note.text}</div>
      ) : null}
    </div>
  );
}
