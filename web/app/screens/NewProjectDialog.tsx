import { useEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import { DialogBox } from "../../frame/shells/DialogBox";
import { DialogLayer } from "../../frame/shells/DialogLayer";
import { LAYERS } from "../../frame/shells/layers";
import { isDesktopShell, isRemoteFileMode } from "../../canvas/storage/modeFlags";
import { joinPath, sanitizeDirName } from "../../canvas/storage/paths";
import { plannedProjectDir } from "../../canvas/storage/projectStore";
import { pickFolder, startParentDir, storeLastParent } from "./projectFolders";
import { WORKBENCH_TEXTS as T } from "./viewTexts";
import "./workbench.css";
import { messageOf } from "../../frame/messageOf";

export interface NewProjectDialogProps {
  defaultName?: string;
  onClose: () => void;
  onToast: (text: string) => void;
}

/** The parent folder as the dialogs show it, found once when they open. */
export function useParentDir(initial = ""): [string, (dir: string) => void] {
  const [dir, setDir] = useState(initial);
  useEffect(() => {
    if (!isDesktopShell || initial) return;
    let live = true;
    void startParentDir().then((found) => {
      if (live) setDir((current) => current || found);
    });
    return () => {
      live = false;
    };
  }, [initial]);
  return [dir, setDir];
}

/**
 * The folder a new project of this name would get: the plain name at once, then the folder that
 * creating it would really make (a name already taken gets a suffix).
 */
function usePlannedDir(parent: string, name: string): string {
  const plain = parent ? joinPath(parent, sanitizeDirName(name)) : "";
  const [planned, setPlanned] = useState({ plain, dir: plain });
  useEffect(() => {
    if (!parent) return;
    let live = true;
    plannedProjectDir(parent, name).then(
      (dir) => live && setPlanned({ plain, dir }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [parent, name, plain]);
  return planned.plain === plain ? planned.dir : plain;
}

/** The location rows of the desktop's dialogs: the folder, a button to change it, the plan. */
export function FolderRow(props: {
  label: string;
  dir: string;
  name: string;
  button: string;
  disabled: boolean;
  onPick: () => void;
}) {
  const planned = usePlannedDir(props.dir, props.name);
  const hint = T.plannedDir(planned);
  return (
    <>
      <label className="dlg-label">{props.label}</label>
      <div className="dlg-dir">
        <span className={`dlg-dir-text${props.dir ? "" : " muted"}`} title={props.dir || undefined}>
          {props.dir || T.locating}
        </span>
        <button type="button" className="ui-btn" disabled={props.disabled} onClick={props.onPick}>
          {props.button}
        </button>
      </div>
      {props.dir ? (
        <div className="dlg-hint dlg-planned" title={hint}>
          {hint}
        </div>
      ) : null}
    </>
  );
}

/** Asks for a name (and on the desktop a parent folder) and creates the project there. */
export function NewProjectDialog({ defaultName = "", onClose, onToast }: NewProjectDialogProps) {
  const createProject = useAppStore((s) => s.createProject);
  const [name, setName] = useState(defaultName);
  const [dir, setDir] = useParentDir();
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const phone = isRemoteFileMode();

  useEffect(() => {
    const el = input.current;
    if (!el) return;
    el.focus();
    if (defaultName) el.select();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- focused and selected only when the dialog opens
  }, []);

  const close = () => {
    if (!busy) onClose();
  };

  const canCreate = !busy && (!isDesktopShell || !!dir);
  const create = async () => {
    if (!canCreate) return;
    setBusy(true);
    try {
      await createProject(name, isDesktopShell ? dir : null);
      if (isDesktopShell) storeLastParent(dir);
      onClose();
    } catch (error) {
      onToast(messageOf(error, T.createFailed));
      setBusy(false);
    }
  };
  const browse = async () => {
    try {
      const picked = await pickFolder(T.pickDirTitle, dir);
      if (picked) setDir(picked);
    } catch (error) {
      onToast(messageOf(error, T.chooseDirFailed));
    }
  };

  return (
    <DialogLayer className="dlg-mask" level={LAYERS.raisedDialog} onEscape={close}>
      <DialogBox className="dlg-card" label={T.newProject}>
        <div className="dlg-head">
          <span className="dlg-title">{T.newProject}</span>
          <button type="button" className="dlg-close" title={T.close} onClick={close}>
            <X size={16} />
          </button>
        </div>
        <label className="dlg-label">{T.projectName}</label>
        <input
          ref={input}
          className="dlg-input"
          value={name}
          placeholder={T.unnamedProject}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) void create();
          }}
        />
        {phone ? (
          <>
            <label className="dlg-label">{T.location}</label>
            <div className="dlg-hint">{T.phoneLocationHint}</div>
          </>
        ) : isDesktopShell ? (
          <FolderRow
            label={T.location}
            dir={dir}
            name={name}
            button={T.browse}
            disabled={busy}
            onPick={() => void browse()}
          />
        ) : null}
        <div className="dlg-foot">
          <button type="button" className="ui-btn" disabled={busy} onClick={close}>
            {T.cancel}
          </button>
          <button
            type="button"
            className="ui-btn ui-btn-primary"
            disabled={!canCreate}
            onClick={() => void create()}
          >
            {busy ? T.creating : T.create}
          </button>
        </div>
      </DialogBox>
    </DialogLayer>
  );
}
