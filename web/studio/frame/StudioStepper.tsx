import { selectFlowFetchedAtText } from "../ai/studioFlow";
import { nextStudioStep } from "../model/studioRecord";
import { FEATURE_TABS, STUDIO_TABS } from "../model/studioTabs";
import { useStudioStore } from "../studioStore";
import { ReasonButton } from "../../frame/ReasonButton";
import { FRAME_TEXTS as T } from "./frameTexts";
import { useStudioMainAction } from "./studioMainAction";
import { useActiveStudio } from "./useActiveStudio";

/** The index of the recommended step; past the last step when every step is done. */
export function recommendedIndex(studio: unknown): number {
  const next = nextStudioStep(studio);
  return next === null ? STUDIO_TABS.length : STUDIO_TABS.findIndex((t) => t.id === next);
}

/** The studio's head bar: the six steps with their marks, the offline badge and the actions. */
export function StudioStepper() {
  const studio = useActiveStudio();
  const offline = useStudioStore((s) => s.flowOffline);
  const fetchedAt = useStudioStore(selectFlowFetchedAtText);
  const setActiveTab = useStudioStore((s) => s.setActiveTab);
  const toggleAssistant = useStudioStore((s) => s.toggleAssistant);
  const main = useStudioMainAction();
  const r = recommendedIndex(studio);
  const active = STUDIO_TABS.findIndex((t) => t.id === main.activeTab);
  return (
    <div className="studio-stepper">
      <ol className="studio-steps">
        {STUDIO_TABS.map((tab, i) => {
          const classes = ["studio-step"];
          if (i < r) classes.push("done");
          if (i === active) classes.push("active");
          const dot = i === r && r > active;
          return (
            <li key={tab.id} className="studio-step-item">
              {i > 0 ? <span className={i <= r ? "studio-link done" : "studio-link"} /> : null}
              <button
                type="button"
                className={classes.join(" ")}
                data-tab={tab.id}
                title={dot ? T.recommend : undefined}
                onClick={() => setActiveTab(tab.id)}
              >
                <span className="studio-step-no">{i + 1}</span>
                <span className="studio-step-label">{tab.label}</span>
                {dot ? <span className="studio-dot" /> : null}
              </button>
            </li>
          );
        })}
      </ol>
      {offline ? (
        <span className="studio-offline" title={T.offlineTip(fetchedAt)}>
          {T.offlineBadge}
        </span>
      ) : null}
      <div className="studio-head-actions">
        {FEATURE_TABS.includes(main.activeTab) ? <StepperActions main={main} /> : null}
        {main.activeTab !== "creative" ? (
          <button
            type="button"
            className="studio-btn"
            title={T.assistantTip}
            onClick={toggleAssistant}
          >
            {T.assistant}
          </button>
        ) : null}
      </div>
    </div>
  );
}

/** The main button (when the page set one) and the page's head buttons. */
export function StepperActions({ main }: { main: ReturnType<typeof useStudioMainAction> }) {
  return (
    <>
      {main.main ? (
        <ReasonButton
          className="studio-btn primary studio-main"
          title={main.main.title}
          disabled={main.main.disabled}
          reason={main.main.disabled ? main.main.title : ""}
          onClick={main.main.run}
        >
          {main.main.label}
        </ReasonButton>
      ) : null}
      {main.headActions.map((a) => (
        <ReasonButton
          key={a.key}
          className={a.primary ? "studio-btn primary" : "studio-btn"}
          title={a.title}
          disabled={a.disabled}
          reason={a.reason}
          onClick={a.onClick}
        >
          {a.label}
        </ReasonButton>
      ))}
    </>
  );
}
