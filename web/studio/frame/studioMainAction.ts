// The main action of the shown tab, shared by the head bar and the phone tabs.
import { useAppStore } from "../../canvas/model/appStore";
import { selectFlow } from "../ai/studioFlow";
import { FEATURE_TABS, MAIN_ACTION_LABELS } from "../model/studioTabs";
import { REASON_TEXTS } from "../../frame/frameTexts";
import { firstReason } from "../../frame/ReasonButton";
import { useStudioStore, type HeadAction } from "../studioStore";
import { pickTextModel } from "../textModels";
import { FRAME_TEXTS } from "./frameTexts";
import { useActiveStudio } from "./useActiveStudio";
import { useStudioLock } from "./viewOnly";

export function useStudioMainAction() {
  const activeTab = useStudioStore((s) => s.activeTab);
  const aiCall = useStudioStore((s) => s.aiCall);
  const mainAction = useStudioStore((s) => s.mainAction);
  const headActions = useStudioStore((s) => s.headActions);
  const flow = useStudioStore(selectFlow);
  const studio = useActiveStudio();
  const lock = useStudioLock();
  const running = aiCall?.status === "running";
  const label =
    running && aiCall.feature === activeTab
      ? FRAME_TEXTS.running
      : mainAction?.label || MAIN_ACTION_LABELS[activeTab] || "";
  const disabled = running || !mainAction || !flow || mainAction.disabled === true || !!lock;
  // A button that is off says why: the view-only lock, a call under way, the page's own reason.
  const mainReason = firstReason(
    [!!lock, lock ?? ""],
    [running, REASON_TEXTS.aiBusy],
    [!flow, FRAME_TEXTS.noFlowReason],
    [mainAction?.disabled, mainAction?.title || REASON_TEXTS.aiBusy],
  );
  const headReason = (a: HeadAction) => (a.disabled ? a.title || REASON_TEXTS.aiBusy : "");
  // In a version opened to look at, the actions that write or generate are off for that reason.
  const shownHeadActions = (
    lock
      ? headActions.map((a) => (a.changes ? { ...a, disabled: true, title: lock } : a))
      : headActions
  ).map((a) => ({ ...a, reason: headReason(a) }));
  const onMain = () => {
    if (!mainAction?.run) return;
    const model = pickTextModel(studio.featureModelPrefs[activeTab]);
    if (!model) {
      useAppStore.getState().showToast(FRAME_TEXTS.noModel);
      return;
    }
    mainAction.run(model);
  };
  return {
    activeTab,
    isFeature: FEATURE_TABS.includes(activeTab),
    running,
    disabled,
    label,
    onMain,
    mainAction,
    mainTitle: lock ?? mainAction?.title,
    mainReason: mainAction ? mainReason : "",
    headActions: shownHeadActions,
  };
}
