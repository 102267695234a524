import { Settings } from "lucide-react";
import { useAppStore } from "../model/appStore";
import { FRAME_TEXTS } from "../../frame/frameTexts";
import { AccountCorner } from "./AccountCorner";

// The card is a button for the keyboard and the screen reader, drawn as the card it was.
const CARD_BUTTON = {
  padding: 0,
  textAlign: "left",
  color: "inherit",
  font: "inherit",
  cursor: "pointer",
} as const;

export interface WorkbenchHomeProps {
  onToast: (text: string) => void;
}

// The workbench home: corner settings, the word mark and the recent projects as loaded from
// their folders (or local storage); a card opens its project.
export function WorkbenchHome(_props: WorkbenchHomeProps) {
  const projects = useAppStore((s) => s.projects);
  const pendingUpdate = useAppStore((s) => s.pendingUpdate);
  const setSettingsOpen = useAppStore((s) => s.setSettingsOpen);
  const openProject = useAppStore((s) => s.openProject);
  const recent = [...projects].sort((a, b) => b.updatedAt - a.updatedAt).slice(0, 7);
  const name = FRAME_TEXTS.productName;
  return (
    <div className="workbench">
      <div className="workbench-corner">
        <AccountCorner />
        <button
          type="button"
          className="icon-btn"
          title={FRAME_TEXTS.settings}
          onClick={() => setSettingsOpen(true)}
        >
          <Settings size={18} />
          {pendingUpdate ? <span className="dot dot-green" /> : null}
        </button>
      </div>
      <header className="workbench-head">
        <h1 className="wordmark">
          {name.slice(0, -1)}
          <b>{name.slice(-1)}</b>
        </h1>
        <p className="workbench-slogan">{FRAME_TEXTS.workbenchSlogan}</p>
      </header>
      <section className="workbench-recent">
        <h2>{FRAME_TEXTS.recentProjects}</h2>
        <div className="project-grid">
          {recent.map((p) => (
            <button
              type="button"
              key={p.id}
              className="project-card"
              data-project-id={p.id}
              style={CARD_BUTTON}
              onClick={() => openProject(p.id)}
            >
              <div className="project-cover" />
              <div className="project-name">{p.name}</div>
            </button>
          ))}
        </div>
      </section>
    </div>
  );
}
