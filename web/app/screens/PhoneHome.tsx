import { useState } from "react";
import { Plus } from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import { isStandBy } from "../../canvas/model/projectOps";
import { readText } from "../../frame/storage";
import { AccountCorner } from "./AccountCorner";
import { NewProjectDialog } from "./NewProjectDialog";
import { ProjectThumb } from "./ProjectCard";
import { clockText, recentProjects } from "./projectListFilter";
import { WORKBENCH_TEXTS as T } from "./viewTexts";
import "./workbench.css";

const CANVAS_BACK_KEY = "kelbo:canvasBack";
/** The maker's phone web page, on the page's own origin. */
const PHONE_APP_PATH = "/app-m/";
const PLACEHOLDERS = 4;

/** Where "back to the app" leads: the stored address when it is a web address, else the app. */
export function backAddress(stored: string | null, base: string): string {
  if (stored) {
    try {
      const url = new URL(stored, base);
      // Only a web address: a stored "javascript:" text must never run as the page.
      if (url.protocol === "http:" || url.protocol === "https:") return url.href;
    } catch {
      // an unreadable address falls back to the app
    }
  }
  return new URL(PHONE_APP_PATH, base).href;
}

/** The phone's start screen: the desktop's projects, newest first, and a card to make one. */
export function PhoneHome({ onToast }: { onToast: (text: string) => void }) {
  const projects = useAppStore((s) => s.projects);
  const dirs = useAppStore((s) => s.projectDirs);
  const status = useAppStore((s) => s.remoteListStatus);
  const error = useAppStore((s) => s.remoteListError);
  const [newDialog, setNewDialog] = useState(false);
  const store = useAppStore.getState;
  const list = recentProjects(projects, projects.length);

  return (
    <div className="m-home">
      <div className="m-home-top">
        <button
          type="button"
          className="m-back"
          title={T.backToAppTitle}
          onClick={() =>
            window.location.assign(backAddress(readText(CANVAS_BACK_KEY), location.href))
          }
        >
          {T.backToApp}
        </button>
        <span className="idea-gap" />
        <div className="workbench-corner m-corner">
          <AccountCorner />
        </div>
      </div>
      {status === "error" ? (
        <div className="m-fail">
          <span>{T.listFailed(error)}</span>
          <button type="button" className="ui-btn" onClick={() => void store().bootstrapFromDisk()}>
            {T.retry}
          </button>
        </div>
      ) : null}
      <div className="m-grid">
        <button type="button" className="m-card m-new" onClick={() => setNewDialog(true)}>
          <Plus size={24} />
          <span>{T.newProjectCard}</span>
        </button>
        {status === "loading" && list.length === 0
          ? Array.from({ length: PLACEHOLDERS }, (_, i) => (
              <div key={i} className="m-card m-placeholder" />
            ))
          : list.map((p) => {
              // Known from the last visit only: it opens once the desktop has answered.
              const waiting = isStandBy(p);
              return (
                <button
                  type="button"
                  key={p.id}
                  className={`m-card${waiting ? " m-waiting" : ""}`}
                  data-project-id={p.id}
                  title={waiting ? T.opensWhenLoaded : undefined}
                  onClick={() => store().openProject(p.id)}
                >
                  <ProjectThumb project={p} dir={dirs[p.id]} />
                  <span className="m-card-name">{p.name}</span>
                  <span className="m-card-meta">
                    {waiting
                      ? T.waitingForDesktop
                      : T.phoneCardMeta(p.canvases.length, clockText(p.updatedAt))}
                  </span>
                </button>
              );
            })}
      </div>
      {newDialog ? (
        <NewProjectDialog onClose={() => setNewDialog(false)} onToast={onToast} />
      ) : null}
    </div>
  );
}
