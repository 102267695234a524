import { useEffect, useState } from "react";
import { ArrowUp, BookOpen, FileText, Folder, Plus, Settings } from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import { isDesktopShell } from "../../canvas/storage/modeFlags";
import { DOC_EXTENSIONS, readDocText } from "../../canvas/storage/docImport";
import { isMobileMode } from "../../frame/runMode";
import { readText, writeText } from "../../frame/storage";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { listTextModels } from "../../studio/textModels";
import { AccountCorner } from "./AccountCorner";
import { ImportSourceDialog, type ImportInfo } from "./ImportSourceDialog";
import { NewProjectDialog } from "./NewProjectDialog";
import { PhoneHome } from "./PhoneHome";
import { ProjectCard, WordMark } from "./ProjectCard";
import { DamagedProjectCard } from "./DamagedProjectCard";
import { recentProjects } from "./projectListFilter";
import {
  fileNameOf,
  folderLabel,
  pickFile,
  pickFolder,
  readLastParent,
  startParentDir,
  storeLastParent,
} from "./projectFolders";
import { createFromSource, HOME_TEXT_MODEL_KEY, ideaType } from "./sourceProject";
import { TextModelPicker } from "./TextModelPicker";
import { WORKBENCH_TEXTS as T } from "./viewTexts";
import "./workbench.css";
import { messageOf } from "../../frame/messageOf";

const RECENT_LIMIT = 7;
const EXT_LIST = DOC_EXTENSIONS.join(" / ");

export interface WorkbenchHomeProps {
  onToast: (text: string) => void;
}

/** The settings button with its dot: green for a pending update, plain for model updates. */
export function SettingsButton() {
  const pendingUpdate = useAppStore((s) => s.pendingUpdate);
  const modelUpdates = useAppStore((s) => s.modelUpdates);
  const setSettingsOpen = useAppStore((s) => s.setSettingsOpen);
  const modelDot = Object.keys(modelUpdates ?? {}).length > 0;
  return (
    <button
      type="button"
      className="icon-btn"
      title={T.settings}
      onClick={() => setSettingsOpen(true)}
    >
      <Settings size={18} />
      {pendingUpdate ? (
        <span className="dot dot-green" />
      ) : modelDot ? (
        <span className="dot dot-accent" />
      ) : null}
    </button>
  );
}

/** Signed in and a usable text model: what the AI start needs; otherwise says why not. */
function readyForAi(onToast: (text: string) => void): boolean {
  if (!useAccountStore.getState().loggedIn) {
    onToast(T.needLogin);
    useAccountStore.getState().openDialog("login");
    return false;
  }
  if (listTextModels().length === 0) {
    onToast(T.needTextModel);
    return false;
  }
  return true;
}

/** The start screen; on the phone the compact project home. */
export function WorkbenchHome({ onToast }: WorkbenchHomeProps) {
  if (isMobileMode()) return <PhoneHome onToast={onToast} />;
  return <DesktopHome onToast={onToast} />;
}

function DesktopHome({ onToast }: WorkbenchHomeProps) {
  const projects = useAppStore((s) => s.projects);
  const damaged = useAppStore((s) => s.damagedProjects);
  const [idea, setIdea] = useState("");
  const [newDialog, setNewDialog] = useState(false);
  const [importing, setImporting] = useState<ImportInfo | null>(null);
  const [parentDir, setParentDir] = useState(readLastParent);
  const [modelKey, setModelKey] = useState(() => readText(HOME_TEXT_MODEL_KEY) ?? "");
  const models = listTextModels();
  const recent = recentProjects(projects, RECENT_LIMIT);
  const store = useAppStore.getState;

  useEffect(() => {
    if (!isDesktopShell || parentDir) return;
    let live = true;
    void startParentDir().then((dir) => {
      if (live) setParentDir((current) => current || dir);
    });
    return () => {
      live = false;
    };
  }, [parentDir]);

  const sendIdea = async () => {
    const text = idea.trim();
    if (!text) return setNewDialog(true);
    if (!readyForAi(onToast)) return;
    const ok = await createFromSource(text, ideaType(text), {
      chosenDir: parentDir,
      onToast,
      onDirUsed: setParentDir,
    });
    if (ok) setIdea("");
  };

  const startImport = async (kind: "file" | "novel") => {
    if (!isDesktopShell) return onToast(T.browserNoUpload);
    if (!readyForAi(onToast)) return;
    try {
      const path = await pickFile(
        kind === "novel" ? T.novelFilter : T.scriptFilter,
        DOC_EXTENSIONS,
      );
      if (!path) return;
      const text = await readDocText(path);
      setImporting({ kind, text, fileName: fileNameOf(path) || T.unnamedFile });
    } catch (error) {
      onToast(messageOf(error, T.parseFailed(EXT_LIST)));
    }
  };

  const chooseParent = async () => {
    if (!isDesktopShell) return onToast(T.browserNoDir);
    try {
      const dir = await pickFolder(undefined, parentDir);
      if (!dir) return;
      setParentDir(dir);
      storeLastParent(dir);
    } catch (error) {
      onToast(messageOf(error, T.chooseDirFailed));
    }
  };

  const openLocal = async () => {
    try {
      await store().openLocalProject();
    } catch (error) {
      onToast(messageOf(error, T.openFailed));
    }
  };

  return (
    <div className="workbench">
      <div className="workbench-corner">
        <AccountCorner />
        <SettingsButton />
      </div>
      <header className="workbench-head">
        <h1 className="wordmark">
          <WordMark className="" />
        </h1>
        <p className="workbench-slogan">{T.slogan}</p>
      </header>
      <section className="idea-box">
        <textarea
          rows={2}
          value={idea}
          placeholder={T.ideaPlaceholder}
          onChange={(e) => setIdea(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void sendIdea();
            }
          }}
        />
        <div className="idea-tools">
          <button
            type="button"
            className="idea-btn"
            title={T.uploadScript(EXT_LIST)}
            onClick={() => void startImport("file")}
          >
            <Plus size={16} />
          </button>
          <button
            type="button"
            className="idea-btn idea-folder"
            title={parentDir ? T.saveTo(parentDir) : T.chooseSaveDir}
            onClick={() => void chooseParent()}
          >
            <Folder size={14} />
            <span>{folderLabel(parentDir) || T.chooseDirLabel}</span>
          </button>
          <TextModelPicker
            models={models}
            value={modelKey}
            onChange={(key) => {
              setModelKey(key);
              writeText(HOME_TEXT_MODEL_KEY, key);
            }}
          />
          <span className="idea-gap" />
          <button
            type="button"
            className="idea-send"
            title={T.send}
            onClick={() => void sendIdea()}
          >
            <ArrowUp size={16} />
          </button>
        </div>
      </section>
      <section className="import-tiles">
        <button type="button" className="import-tile" onClick={() => void startImport("file")}>
          <FileText size={20} />
          <b>{T.importScript}</b>
          <span>{T.importScriptDesc}</span>
        </button>
        <button type="button" className="import-tile" onClick={() => void startImport("novel")}>
          <BookOpen size={20} />
          <b>{T.importNovel}</b>
          <span>{T.importNovelDesc}</span>
        </button>
      </section>
      <section className="workbench-recent">
        <div className="recent-head">
          <h2>{T.recent}</h2>
          <span className="idea-gap" />
          {isDesktopShell ? (
            <button type="button" className="link-btn" onClick={() => void openLocal()}>
              {T.openLocal}
            </button>
          ) : null}
          <button type="button" className="link-btn" onClick={() => store().goProjects()}>
            {T.all}
          </button>
        </div>
        <div className="project-grid">
          <button
            type="button"
            className="project-card new-card"
            onClick={() => setNewDialog(true)}
          >
            <Plus size={22} />
            <span>{T.newCanvas}</span>
          </button>
          {recent.map((p) => (
            <ProjectCard
              key={p.id}
              project={p}
              onOpen={(id) => store().openProject(id)}
              onToast={onToast}
            />
          ))}
          {damaged.map((d) => (
            <DamagedProjectCard key={d.dir} item={d} onToast={onToast} />
          ))}
        </div>
      </section>
      {newDialog ? (
        <NewProjectDialog onClose={() => setNewDialog(false)} onToast={onToast} />
      ) : null}
      {importing ? (
        <ImportSourceDialog
          info={importing}
          defaultDir={parentDir}
          onClose={() => setImporting(null)}
          onToast={onToast}
          onConfirm={({ name, dir }) =>
            createFromSource(importing.text, importing.kind, {
              name,
              dir,
              chosenDir: parentDir,
              tab: importing.kind === "novel" ? "outline" : "creative",
              onToast,
              onDirUsed: setParentDir,
            })
          }
        />
      ) : null}
    </div>
  );
}
