import { useEffect } from "react";
import { useAppStore } from "../canvas/model/appStore";
import { usePluginStore } from "../ai/pluginStore";
import { WorkbenchHome } from "./screens/WorkbenchHome";
import { ProjectList } from "./screens/ProjectList";
import { EditorLayout } from "./screens/EditorLayout";
import { ErrorBoundary } from "../frame/shells/ErrorBoundary";
import { ConfirmDialog } from "../frame/shells/ConfirmDialog";
import { LAYERS } from "../frame/shells/layers";
import { TooltipLayer } from "../frame/shells/TooltipLayer";
import { QuotedText } from "../frame/shells/QuotedText";
import { PhoneHintBubble } from "../frame/shells/PhoneHintBubble";
import { MessageToast } from "../frame/messages/MessageToast";
import { UpdateToastSlot } from "../frame/update/UpdateToastSlot";
import { ForceUpdateDialog } from "../frame/update/ForceUpdateDialog";
import { useMessageStore } from "../frame/messages/useMessageStore";
import { TitleBar } from "./TitleBar";
import { FRAME_OVERLAYS } from "./overlays";
import { NodePropsDialog } from "../canvas/nodes/NodePropsDialog";
import { ConflictToasts } from "../canvas/conflicts/ConflictToasts";
import { FRAME_TEXTS } from "../frame/frameTexts";
import { startFrameJobs } from "./frameJobs";
import { useFirstFrameRender } from "../frame/firstRender";
import { isMobileMode } from "../frame/runMode";
import { useCloseConfirm } from "../frame/closeConfirm";

function NodeDeleteLayer() {
  const req = useAppStore((s) => s.nodeDelReq);
  if (!req) return null;
  const n = req.nodeIds.length;
  const confirm = () => {
    const s = useAppStore.getState();
    // One undo step for the whole deletion.
    s.batch(() => {
      for (const id of req.nodeIds) s.deleteNode(id);
      s.pruneGroups();
    });
    s.setNodeDelReq(null);
  };
  const cancel = () => useAppStore.getState().setNodeDelReq(null);
  return (
    <ConfirmDialog
      open
      danger
      confirmText={FRAME_TEXTS.deleteNodes(n)}
      warning={FRAME_TEXTS.deleteWarning}
      onConfirm={confirm}
      onCancel={cancel}
    >
      {FRAME_TEXTS.deleteQuestion(n, req.count)}
    </ConfirmDialog>
  );
}

function CloseConfirmLayer() {
  const { question, answer, choices } = useCloseConfirm();
  if (!question || !answer) return null;
  return (
    <ConfirmDialog
      open
      danger
      zIndex={LAYERS.closeQuestion}
      confirmText={choices?.close ?? FRAME_TEXTS.closeAnyway}
      cancelText={choices?.stay ?? FRAME_TEXTS.keepOpen}
      onConfirm={() => answer(true)}
      onCancel={() => answer(false)}
    >
      {question}
    </ConfirmDialog>
  );
}

// A new node id opens a fresh dialog: its file facts are gathered once per opening.
function PropsDialogLayer() {
  const nodeId = useAppStore((s) => s.propsNodeId);
  return nodeId ? <NodePropsDialog key={nodeId} /> : null;
}

function ViewArea({ onToast }: { onToast: (text: string) => void }) {
  const view = useAppStore((s) => s.view);
  if (view === "workbench") return <WorkbenchHome onToast={onToast} />;
  if (view === "projects") return <ProjectList onToast={onToast} />;
  return <EditorLayout />;
}

export function AppFrame() {
  const storageReady = useAppStore((s) => s.storageReady);
  const storeToast = useAppStore((s) => s.toast);
  const app = useAppStore();
  usePluginStore((s) => s.marketOpen);
  useMessageStore((s) => s.centerOpen);
  // The screens' toasts are the store's one toast: a new one replaces the old with its own time.
  const onToast = app.showToast;

  useEffect(() => startFrameJobs(), []);
  useFirstFrameRender(storageReady);

  if (!storageReady) return null;
  const toast = storeToast;
  return (
    <div className="app-frame">
      {isMobileMode() ? null : <TitleBar />}
      <div className="view-area">
        <ErrorBoundary title={FRAME_TEXTS.viewFailed}>
          <ViewArea onToast={onToast} />
        </ErrorBoundary>
      </div>
      {FRAME_OVERLAYS.map(({ key, title, when, Component }) =>
        Component && when(app) ? (
          <ErrorBoundary key={key} title={title}>
            <Component />
          </ErrorBoundary>
        ) : null,
      )}
      <PropsDialogLayer />
      <NodeDeleteLayer />
      <CloseConfirmLayer />
      <div className="corner-toasts">
        <ErrorBoundary title={FRAME_TEXTS.messageToastFailed}>
          <ConflictToasts />
        </ErrorBoundary>
        <UpdateToastSlot />
        <ErrorBoundary title={FRAME_TEXTS.messageToastFailed}>
          <MessageToast />
        </ErrorBoundary>
      </div>
      <ErrorBoundary title={FRAME_TEXTS.forceUpdateFailed}>
        <ForceUpdateDialog />
      </ErrorBoundary>
      {toast ? (
        <div className="central-toast" role="status">
          <QuotedText text={toast} />
          <button
            type="button"
            className="ui-line-close central-toast-close"
            aria-label={FRAME_TEXTS.close}
            title={FRAME_TEXTS.close}
            onClick={app.dismissToast}
          />
        </div>
      ) : null}
      <TooltipLayer />
      {isMobileMode() ? <PhoneHintBubble /> : null}
    </div>
  );
}
