import { useState } from "react";
import { Modal } from "../../frame/shells/Modal";
import { isDesktopShell } from "../../canvas/storage/modeFlags";
import { FolderRow, useParentDir } from "./NewProjectDialog";
import { pickFolder } from "./projectFolders";
import { nameFromFile, SOURCE_LIMIT } from "./sourceProject";
import { WORKBENCH_TEXTS as T } from "./viewTexts";
import { messageOf } from "../../frame/messageOf";

export interface ImportInfo {
  kind: "file" | "novel";
  text: string;
  /** What the reader of the file has to tell: mended damage, parts left out. */
  notes?: readonly string[];
  fileName: string;
}

export interface ImportSourceDialogProps {
  info: ImportInfo;
  defaultDir: string;
  onClose: () => void;
  onToast: (text: string) => void;
  /** Creates the project; the dialog closes when it answers true. */
  onConfirm: (choice: { name: string; dir: string }) => Promise<boolean>;
}

/** Confirms an imported script or novel: its name and, on the desktop, where it is saved. */
export function ImportSourceDialog({
  info,
  defaultDir,
  onClose,
  onToast,
  onConfirm,
}: ImportSourceDialogProps) {
  const [name, setName] = useState(() => nameFromFile(info.fileName));
  const [dir, setDir] = useParentDir(defaultDir);
  const [busy, setBusy] = useState(false);
  const novel = info.kind === "novel";
  const warnings = [...(info.notes ?? []), ...(info.text.length > SOURCE_LIMIT ? [T.tooLong] : [])];

  const change = async () => {
    try {
      const picked = await pickFolder(undefined, dir);
      if (picked) setDir(picked);
    } catch (error) {
      onToast(messageOf(error, T.chooseDirFailed));
    }
  };
  const confirm = async () => {
    setBusy(true);
    const ok = await onConfirm({ name: name.trim(), dir });
    if (ok) onClose();
    else setBusy(false);
  };
  const canStart = !busy && !!name.trim() && (!isDesktopShell || !!dir);
  const close = () => {
    if (!busy) onClose();
  };

  return (
    <Modal
      width={520}
      title={novel ? T.importNovelTitle : T.importScriptTitle}
      onClose={close}
      panelClassName="import-source"
      footer={
        <>
          <button type="button" className="ui-btn" disabled={busy} onClick={close}>
            {T.cancel}
          </button>
          <button
            type="button"
            className="ui-btn ui-btn-primary"
            disabled={!canStart}
            onClick={() => void confirm()}
          >
            {busy ? T.creating : T.startCreating}
          </button>
        </>
      }
    >
      <label className="dlg-label">{T.chosenFile}</label>
      <div className="dlg-file">
        <span className="dlg-file-name">{info.fileName}</span>
        <span className="dlg-file-len">{T.length(info.text.length)}</span>
      </div>
      <label className="dlg-label">{T.projectName}</label>
      <input
        className="dlg-input"
        value={name}
        placeholder={T.unnamedProject}
        onChange={(e) => setName(e.target.value)}
      />
      {isDesktopShell ? (
        <FolderRow
          label={T.saveLocation}
          dir={dir}
          name={name}
          button={T.change}
          disabled={busy}
          onPick={() => void change()}
        />
      ) : null}
      {warnings.map((line) => (
        <div key={line} className="dlg-hint dlg-warn" role="note">
          {line}
        </div>
      ))}
      {novel ? <div className="dlg-hint">{T.novelHint}</div> : null}
    </Modal>
  );
}
