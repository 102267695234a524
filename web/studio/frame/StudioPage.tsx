import "./studio.css";
import { useEffect } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { isMobileMode } from "../../frame/runMode";
import {
  cachedFlow,
  defaultStepSkillIds,
  loadStudioFlow,
  subscribeFlow,
  type FlowEvent,
  type StudioFlow,
} from "../ai/studioFlow";
import { useStudioStore } from "../studioStore";
import { EpisodeList } from "./EpisodeList";
import { StudioPhoneTabs } from "./StudioPhoneTabs";
import { StudioStepper } from "./StudioStepper";
import { StudioTabBody } from "./StudioTabBody";
import { TaskPanel } from "./TaskPanel";

// The project the studio state was last reset for: showing the page again for the same project
// keeps the studio as it was.
let resetFor: string | null | undefined;

/** Takes a flow event or the plain flow: its version, whether it is offline, and default skills. */
function takeFlow(value: FlowEvent | StudioFlow | null) {
  const event = value && "offline" in value && "data" in value ? (value as FlowEvent) : null;
  const data = event ? event.data : (value as StudioFlow | null);
  const store = useStudioStore.getState();
  store.setFlowVersion(typeof data?.version === "string" ? data.version : "");
  store.setFlowOffline(event?.offline === true);
  if (!data || !Array.isArray(data.steps)) return;
  const sel = { ...useStudioStore.getState().skillSel };
  let changed = false;
  for (const step of data.steps) {
    if (
      !step ||
      typeof step.key !== "string" ||
      Object.prototype.hasOwnProperty.call(sel, step.key)
    )
      continue;
    const ids = defaultStepSkillIds(step.key);
    if (ids.length > 0) {
      sel[step.key] = ids;
      changed = true;
    }
  }
  if (changed) useStudioStore.setState({ skillSel: sel });
}

/** The studio screen, in place of the node canvas while the story view is on. */
export function StudioPage() {
  const projectId = useAppStore((s) => s.activeProjectId);
  const tab = useStudioStore((s) => s.activeTab);

  useEffect(() => {
    if (resetFor === undefined || resetFor !== projectId) {
      resetFor = projectId;
      useStudioStore.getState().resetForProject();
    }
  }, [projectId]);

  useEffect(() => {
    let gone = false;
    const cached = cachedFlow();
    if (cached) takeFlow(cached);
    const unsubscribe = subscribeFlow((event) => {
      if (!gone) takeFlow(event);
    });
    loadStudioFlow()
      .then((data) => {
        if (!gone) takeFlow(data);
      })
      .catch(() => {
        if (!gone) useStudioStore.getState().setFlowOffline(true);
      });
    return () => {
      gone = true;
      unsubscribe();
    };
  }, [projectId]);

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
