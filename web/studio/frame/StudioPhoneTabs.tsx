import { useState } from "react";
import { STUDIO_TABS } from "../model/studioTabs";
import { useStudioStore } from "../studioStore";
import { EpisodeList } from "./EpisodeList";
import { FRAME_TEXTS as T } from "./frameTexts";
import { StepperActions, recommendedIndex } from "./StudioStepper";
import { StudioTabBody } from "./StudioTabBody";
import { TaskPanel } from "./TaskPanel";
import { useStudioMainAction } from "./studioMainAction";
import { useActiveStudio } from "./useActiveStudio";

type View = "main" | "episodes" | "assistant";

/** The studio on the phone: one row of tabs, with the episode list and the task panel as tabs of their own. */
export function StudioPhoneTabs() {
  const studio = useActiveStudio();
  const setActiveTab = useStudioStore((s) => s.setActiveTab);
  const main = useStudioMainAction();
  const [view, setView] = useState<View>("main");
  const r = recommendedIndex(studio);
  const actions = main.isFeature && (!!main.main || main.headActions.length > 0);
  return (
    <div className="studio-phone">
      <div className="studio-phone-tabs">
        <button
          type="button"
          className={view === "episodes" ? "on" : ""}
          onClick={() => setView("episodes")}
        >
          {T.episodes}
        </button>
        {STUDIO_TABS.map((tab, i) => (
          <button
            key={tab.id}
            type="button"
            data-tab={tab.id}
            className={view === "main" && main.activeTab === tab.id ? "on" : ""}
            onClick={() => {
              setActiveTab(tab.id);
              setView("main");
            }}
          >
            {tab.label}
            {i === r && tab.id !== main.activeTab ? (
              <span className="studio-dot" title={T.recommend} />
            ) : null}
          </button>
        ))}
        <button
          type="button"
          className={view === "assistant" ? "on" : ""}
          onClick={() => setView("assistant")}
        >
          {T.assistant}
        </button>
      </div>
      {view === "main" && actions ? (
        <div className="studio-phone-actions">
          <StepperActions main={main} />
        </div>
      ) : null}
      <div className="studio-phone-view">
        {view === "episodes" ? (
          <EpisodeList />
        ) : view === "assistant" ? (
          <TaskPanel forceExpanded />
        ) : (
          <StudioTabBody phone />
        )}
      </div>
    </div>
  );
}
