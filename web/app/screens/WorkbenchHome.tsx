import { useEffect, useState } from "react";
import { ArrowUp, BookOpen, FileText, Folder, Plus, Settings } from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import type { Project } from "../../canvas/model/records";
import { isDesktopShell } from "../../canvas/storage/modeFlags";
import { DOC_EXTENSIONS, readDocument } from "../../canvas/storage/docImport";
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
      const { text, notes } = await readDocument(path);
      setImporting({ kind, text, notes, fileName: fileNameOf(path) || T.unnamedFile });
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
      <IdeaBox
        idea={idea}
        onIdea={setIdea}
        onSend={() => void sendIdea()}
        onUpload={() => void startImport("file")}
        parentDir={parentDir}
        onChooseParent={() => void chooseParent()}
        models={models}
        modelKey={modelKey}
        onModel={(key) => {
          setModelKey(key);
          writeText(HOME_TEXT_MODEL_KEY, key);
        }}
      />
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
      <RecentProjects
        recent={recent}
        damaged={damaged}
        onToast={onToast}
        onNew={() => setNewDialog(true)}
        onOpenLocal={() => void openLocal()}
      />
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

/** The idea box: the idea typed, a script to upload, where the project goes and with which model. */
function IdeaBox(p: {
  idea: string;
  onIdea: (idea: string) => void;
  onSend: () => void;
  onUpload: () => void;
  parentDir: string;
  onChooseParent: () => void;
  models: ReturnType<typeof listTextModels>;
  modelKey: string;
  onModel: (key: string) => void;
}) {
  return (
    <section className="idea-box">
      <textarea
        rows={2}
        value={p.idea}
        placeholder={T.ideaPlaceholder}
        onChange={(e) => p.onIdea(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            p.onSend();
          }
        }}
      />
      <div className="idea-tools">
        <button
          type="button"
          className="idea-btn"
          title={T.uploadScript(EXT_LIST)}
          onClick={p.onUpload}
        >
          <Plus size={16} />
        </button>
        <button
          type="button"
          className="idea-btn idea-folder"
          title={p.parentDir ? T.saveTo(p.parentDir) : T.chooseSaveDir}
          onClick={p.onChooseParent}
        >
          <Folder size={14} />
          <span>{folderLabel(p.parentDir) || T.chooseDirLabel}</span>
        </button>
        <TextModelPicker models={p.models} value={p.modelKey} onChange={p.onModel} />
        <span className="idea-gap" />
        <button type="button" className="idea-send" title={T.send} onClick={p.onSend}>
          <ArrowUp size={16} />
        </button>
      </div>
    </section>
  );
}

/** The recent projects, a new one, and the folders that could not be read. */
function RecentProjects(p: {
  recent: Project[];
  damaged: ReturnType<typeof useAppStore.getState>["damagedProjects"];
  onToast: (text: string) => void;
  onNew: () => void;
  onOpenLocal: () => void;
}) {
  const store = useAppStore.getState;
  return (
    <section className="workbench-recent">
      <div className="recent-head">
        <h2>{T.recent}</h2>
        <span className="idea-gap" />
        {isDesktopShell ? (
          <button type="button" className="link-btn" onClick={p.onOpenLocal}>
            {T.openLocal}
          </button>
        ) : null}
        <button type="button" className="link-btn" onClick={() => store().goProjects()}>
          {T.all}
        </button>
      </div>
      <div className="project-grid">
        <button type="button" className="project-card new-card" onClick={p.onNew}>
          <Plus size={22} />
          <span>{T.newCanvas}</span>
        </button>
        {p.recent.map((project) => (
          <ProjectCard
            key={project.id}
            project={project}
            onOpen={(id) => store().openProject(id)}
            onToast={p.onToast}
          />
        ))}
        {p.damaged.map((d) => (
          <DamagedProjectCard key={d.dir} item={d} onToast={p.onToast} />
        ))}
      </div>
    </section>
  );
}
