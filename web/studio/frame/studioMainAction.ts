// The main action of the shown tab, shared by the head bar and the phone tabs: a command row over
// what the page set (`mainAction`), the call under way, the flow and the view-only lock.
import { useAppStore } from "../../canvas/model/appStore";
import { commandView, type CommandView } from "../../frame/commandRow";
import { REASON_TEXTS } from "../../frame/frameTexts";
import { firstReason } from "../../frame/ReasonButton";
import { selectFlow } from "../ai/studioFlow";
import type { Studio } from "../model/studioTypes";
import { FEATURE_TABS, MAIN_ACTION_LABELS } from "../model/studioTabs";
import { useStudioStore, type AiCall, type HeadAction, type MainAction } from "../studioStore";
import { pickTextModel } from "../textModels";
import { FRAME_TEXTS } from "./frameTexts";
import type { StudioCommand } from "./studioCommands";
import { useActiveStudio } from "./useActiveStudio";
import { useStudioLock } from "./viewOnly";

interface MainContext {
  activeTab: string;
  aiCall: AiCall | null;
  mainAction: MainAction | null;
  hasFlow: boolean;
  lock: string | null;
  studio: Studio;
}

const running = (c: MainContext) => c.aiCall?.status === "running";

const MAIN_COMMAND: StudioCommand<MainContext> = {
  id: "main",
  primary: true,
  changes: true,
  label: (c) =>
    running(c) && c.aiCall!.feature === c.activeTab
      ? FRAME_TEXTS.running
      : c.mainAction?.label || MAIN_ACTION_LABELS[c.activeTab] || "",
  title: (c) => c.mainAction?.title,
  shown: (c) => !!c.mainAction?.run,
  when: (c) =>
    !running(c) && !!c.mainAction && c.hasFlow && c.mainAction.disabled !== true && !c.lock,
  // A button that is off says why: the view-only lock, a call under way, the page's own reason.
  reason: (c) =>
    firstReason(
      [!!c.lock, c.lock ?? ""],
      [running(c), REASON_TEXTS.aiBusy],
      [!c.hasFlow, FRAME_TEXTS.noFlowReason],
      [c.mainAction?.disabled, c.mainAction?.title || REASON_TEXTS.aiBusy],
    ),
  run: (c) => {
    if (!c.mainAction?.run) return;
    const model = pickTextModel(c.studio.featureModelPrefs[c.activeTab]);
    if (!model) {
      useAppStore.getState().showToast(FRAME_TEXTS.noModel);
      return;
    }
    c.mainAction.run(model);
  },
};

export function useStudioMainAction() {
  const activeTab = useStudioStore((s) => s.activeTab);
  const aiCall = useStudioStore((s) => s.aiCall);
  const mainAction = useStudioStore((s) => s.mainAction);
  const headActions = useStudioStore((s) => s.headActions);
  const flow = useStudioStore(selectFlow);
  const studio = useActiveStudio();
  const lock = useStudioLock();
  const ctx: MainContext = { activeTab, aiCall, mainAction, hasFlow: !!flow, lock, studio };
  const main: CommandView | null = MAIN_COMMAND.shown!(ctx) ? commandView(MAIN_COMMAND, ctx) : null;
  const headReason = (a: HeadAction) => (a.disabled ? a.title || REASON_TEXTS.aiBusy : "");
  // In a version opened to look at, the actions that write or generate are off for that reason.
  const shownHeadActions = (
    lock
      ? headActions.map((a) => (a.changes ? { ...a, disabled: true, title: lock } : a))
      : headActions
  ).map((a) => ({ ...a, reason: headReason(a) }));
  return {
    activeTab,
    isFeature: FEATURE_TABS.includes(activeTab),
    main,
    headActions: shownHeadActions,
  };
}
