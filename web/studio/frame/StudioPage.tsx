import "./studio.css";
import { useEffect } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { isMobileMode } from "../../frame/runMode";
import { defaultStepSkillIds, selectFlow, type StudioFlow } from "../ai/studioFlow";
import { useStudioStore } from "../studioStore";
import { EpisodeList } from "./EpisodeList";
import { StudioPhoneTabs } from "./StudioPhoneTabs";
import { StudioStepper } from "./StudioStepper";
import { StudioTabBody } from "./StudioTabBody";
import { TaskPanel } from "./TaskPanel";

// The project the studio state was last reset for: showing the page again for the same project
// keeps the studio as it was.
let resetFor: string | null | undefined;

/** Selects the default skills of every step of the flow that has no selection of its own yet. */
function takeDefaultSkills(flow: StudioFlow | null) {
  if (!flow || !Array.isArray(flow.steps)) return;
  const store = useStudioStore.getState();
  const sel = { ...store.skillSel };
  let changed = false;
  for (const step of flow.steps) {
    if (
      !step ||
      typeof step.key !== "string" ||
      Object.prototype.hasOwnProperty.call(sel, step.key)
    )
      continue;
    const ids = defaultStepSkillIds(step.key, flow);
    if (ids.length > 0) {
      sel[step.key] = ids;
      changed = true;
    }
  }
  if (changed) store.setSkillSel(sel);
}

/** The studio screen, in place of the node canvas while the story view is on. */
export function StudioPage() {
  const projectId = useAppStore((s) => s.activeProjectId);
  const tab = useStudioStore((s) => s.activeTab);
  const flow = useStudioStore(selectFlow);

  useEffect(() => {
    if (resetFor === undefined || resetFor !== projectId) {
      resetFor = projectId;
      useStudioStore.getState().resetForProject();
    }
  }, [projectId]);

  // Every project shown fetches the flow again; the store keeps the copy in use meanwhile.
  useEffect(() => {
    useStudioStore
      .getState()
      .loadFlow()
      .catch(() => {});
  }, [projectId]);

  // After the reset for a project, so that its empty selection gets the defaults too.
  useEffect(() => takeDefaultSkills(flow), [flow, projectId]);

  if (isMobileMode())
    return (
      <div className="studio-page phone">
        <StudioPhoneTabs />
      </div>
    );
  const side = tab === "script" || tab === "storyboard";
  return (
    <div className="studio-page">
      {side ? (
        <aside className="studio-left">
          <EpisodeList />
        </aside>
      ) : null}
      <main className="studio-centre">
        <StudioStepper />
        <StudioTabBody />
      </main>
      {tab !== "creative" ? (
        <aside className="studio-right">
          <TaskPanel />
        </aside>
      ) : null}
    </div>
  );
}

/** Forgets the project the studio was reset for, as a fresh page does. */
export function resetStudioPageForTests() {
  resetFor = undefined;
}
