import { useEffect, useRef, useState } from "react";
import { ArrowLeft, Bell, History, Keyboard, Palette, Plus, Search, Settings } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../../canvas/model/appStore";
import { projectSave, saveElsewhereOrTell } from "../../canvas/model/saveState";
import { isDesktopShell } from "../../canvas/storage/modeFlags";
import { viewingOnly } from "../../canvas/model/canvasChange";
import { VIEW_ONLY_TEXTS } from "../../canvas/model/actionTexts";
import {
  getConfigStatus,
  loadConfig,
  subscribeConfigStatus,
} from "../../ai/catalogue/configLoader";
import type { ConfigStatus } from "../../ai/catalogue/types";
import { useAccountStore } from "../../frame/account/useAccountStore";
import { Avatar } from "../../frame/account/Avatar";
import { useMessageStore } from "../../frame/messages/useMessageStore";
import { useStudioStore } from "../../studio/studioStore";
import { unreadBadge } from "./AccountCorner";
import { VIEW_TEXTS } from "./viewTexts";
import { CanvasList } from "./CanvasList";
import { TOP_BAR_TEXTS as T } from "./editorTexts";
import { saveHint, titleWidth } from "./TopBarFormat";
import {
  ColorClassPanel,
  GenerationHistoryPanel,
  NodeSearchPanel,
  ShortcutsPanel,
} from "./TopPanels";
import { OPEN_TOP_PANEL_EVENT, TOP_PANELS, isTopPanelId, type TopPanelId } from "./topPanelData";

/** Whether the last save went through, failed, or is under way. */
function SaveIndicator() {
  const { state: saveState, error: saveError } = useAppStore(useShallow(projectSave));
  const lastSavedAt = useAppStore((s) => s.lastSavedAt);
  const hint = saveHint(saveState, lastSavedAt);
  const failed = saveState === "error";
  // Each new reason is told once; the indicator keeps it on hover.
  const told = useRef("");
  useEffect(() => {
    // A save that went through clears the reason; one under way keeps it.
    if (!saveError) {
      told.current = "";
      return;
    }
    if (!failed || told.current === saveError) return;
    told.current = saveError;
    useAppStore.getState().showToast(saveError);
  }, [failed, saveError]);
  // A version opened to look at is never saved: the app's save time would say otherwise.
  const viewOnly = useAppStore((s) => viewingOnly(s));
  if (viewOnly)
    return (
      <span className="save-hint read-only" title={VIEW_ONLY_TEXTS.reason}>
        {T.readOnly}
      </span>
    );
  return (
    <>
      <span
        className={`save-hint ${saveState}`}
        style={hint.hidden ? { opacity: 0 } : undefined}
        title={failed && saveError ? saveError : undefined}
      >
        {hint.text}
      </span>
      {failed && isDesktopShell ? (
        <button
          type="button"
          className="save-elsewhere"
          title={T.saveElsewhereTitle}
          onClick={() => void saveElsewhereOrTell()}
        >
          {T.saveElsewhere}
        </button>
      ) : null}
    </>
  );
}

/**
 * The project name field. While an input method composes, the field shows the composition and
 * the store gets the final text at its end.
 */
export function ProjectTitleField({ className }: { className: string }) {
  const name = useAppStore((s) => s.projects.find((p) => p.id === s.activeProjectId)?.name ?? "");
  const [draft, setDraft] = useState(name);
  const composing = useRef(false);
  useEffect(() => {
    if (!composing.current) setDraft(name);
  }, [name]);
  const store = (text: string) => useAppStore.getState().setProjectName(text);
  return (
    <input
      className={className}
      value={draft}
      size={titleWidth(draft)}
      onChange={(e) => {
        setDraft(e.target.value);
        if (!composing.current && !(e.nativeEvent as InputEvent).isComposing) store(e.target.value);
      }}
      onCompositionStart={() => (composing.current = true)}
      onCompositionEnd={(e) => {
        composing.current = false;
        store(e.currentTarget.value);
      }}
    />
  );
}

/** The settings button; a dot when an update waits (green) or the models have news. */
function SettingsButton() {
  const pendingUpdate = useAppStore((s) => s.pendingUpdate);
  const modelNews = useAppStore((s) => Object.keys(s.modelUpdates ?? {}).length > 0);
  return (
    <button
      type="button"
      className="icon-btn tb-settings"
      title={T.settings}
      onClick={() => useAppStore.getState().setSettingsOpen(true)}
    >
      <Settings size={16} />
      {pendingUpdate ? (
        <span className="dot dot-green" />
      ) : modelNews ? (
        <span className="dot" />
      ) : null}
    </button>
  );
}

/** Shown while the configuration is the built-in one or the signed-in account is offline. */
function DegradedButton() {
  const [status, setStatus] = useState<ConfigStatus>(getConfigStatus);
  const [retrying, setRetrying] = useState(false);
  const loggedIn = useAccountStore((s) => s.loggedIn);
  const offline = useAccountStore((s) => s.offline);
  useEffect(() => {
    setStatus(getConfigStatus());
    return subscribeConfigStatus(setStatus);
  }, []);
  const local = status.source !== "backend";
  if (!local && !(loggedIn && offline)) return null;
  const retry = async () => {
    if (retrying) return;
    setRetrying(true);
    try {
      await loadConfig().catch(() => {});
      await useAccountStore
        .getState()
        .hydrate()
        .catch(() => {});
    } finally {
      setStatus(getConfigStatus());
      setRetrying(false);
    }
  };
  return (
    <button
      type="button"
      className="tb-degraded"
      title={local ? T.configNotLoaded(status.error) : T.offlineTitle}
      onClick={() => void retry()}
    >
      {retrying ? T.retrying : local ? T.localConfig : T.offline}
    </button>
  );
}

/** The message bell, the degraded-state button and the account button. */
function AccountArea() {
  const loggedIn = useAccountStore((s) => s.loggedIn);
  const user = useAccountStore((s) => s.user);
  const unread = useMessageStore((s) => s.unread);
  const account = useAccountStore.getState;
  const showUnread = loggedIn && unread > 0;
  return (
    <div className="tb-account">
      <button
        type="button"
        className="icon-btn"
        title={showUnread ? VIEW_TEXTS.messagesUnread(unread) : VIEW_TEXTS.messages}
        onClick={() => {
          if (loggedIn) void useMessageStore.getState().openCenter();
          else account().openDialog("login");
        }}
      >
        <Bell size={16} />
        {showUnread ? <span className="badge">{unreadBadge(unread)}</span> : null}
      </button>
      <DegradedButton />
      {/* The account popover opens below the element marked data-account-button. */}
      <button
        type="button"
        className="account-btn"
        data-account-button=""
        title={loggedIn ? undefined : VIEW_TEXTS.signInTitle}
        onClick={() => (loggedIn ? account().togglePopover() : account().openDialog("login"))}
      >
        {loggedIn ? <Avatar user={user} size={22} /> : null}
        {loggedIn ? VIEW_TEXTS.myAccount : VIEW_TEXTS.signIn}
      </button>
    </div>
  );
}

const PANEL_ICONS: Record<TopPanelId, typeof History> = {
  history: History,
  search: Search,
  colors: Palette,
  shortcuts: Keyboard,
};

/** The four panel buttons and the one open panel; F1 opens and closes the shortcut list. */
function TopPanelArea() {
  const [open, setOpen] = useState<TopPanelId | null>(null);
  const area = useRef<HTMLDivElement>(null);
  const toggle = (id: TopPanelId) => setOpen((cur) => (cur === id ? null : id));

  useEffect(() => {
    const onEvent = (e: Event) => {
      const panel = (e as CustomEvent<{ panel?: unknown }>).detail?.panel;
      if (isTopPanelId(panel)) toggle(panel);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "F1") {
        e.preventDefault();
        toggle("shortcuts");
      } else if (e.key === "Escape") setOpen(null);
    };
    window.addEventListener(OPEN_TOP_PANEL_EVENT, onEvent);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener(OPEN_TOP_PANEL_EVENT, onEvent);
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const t = e.target;
      if (!(t instanceof Element) || !area.current || area.current.contains(t)) return;
      // The reader a panel opened lives in the page's body; using it keeps the panel open.
      if (t.closest(".gs-reader-overlay")) return;
      setOpen(null);
    };
    // Caught before it reaches its target, so that the press still does what it was for.
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [open]);

  const onFocus = (nodeId: string) => {
    const s = useAppStore.getState();
    const project = s.getActiveProject();
    if (project) s.focusNode(project.activeCanvasId, nodeId);
  };

  return (
    <div className="tb-panels" ref={area}>
      <div className="tb-panel-buttons">
        {TOP_PANELS.map(({ id, title }) => {
          const Icon = PANEL_ICONS[id];
          return (
            <button
              type="button"
              key={id}
              className={open === id ? "icon-btn tb-panel-btn on" : "icon-btn tb-panel-btn"}
              data-panel={id}
              title={title}
              onClick={() => toggle(id)}
            >
              <Icon size={16} />
            </button>
          );
        })}
      </div>
      {open ? (
        <div className={`tp-pop ${open}`}>
          {open === "history" ? <GenerationHistoryPanel onFocus={onFocus} /> : null}
          {open === "search" ? <NodeSearchPanel onFocus={onFocus} /> : null}
          {open === "colors" ? <ColorClassPanel /> : null}
          {open === "shortcuts" ? <ShortcutsPanel /> : null}
        </div>
      ) : null}
    </div>
  );
}

/** The editor's bar above the canvas and the studio. */
export function EditorTopBar() {
  const studioView = useAppStore((s) => s.studioView);
  const aiRunning = useStudioStore((s) => s.aiCall?.status === "running");
  const store = useAppStore.getState;
  return (
    <div className="editor-topbar">
      <div className="tb-pill">
        <button type="button" className="tb-back" onClick={() => store().goWorkbench()}>
          <ArrowLeft size={15} />
          {T.backToWorkbench}
        </button>
        <SettingsButton />
      </div>
      <div className="tb-switch">
        <button
          type="button"
          className={studioView ? "tb-view" : "tb-view on"}
          onClick={() => store().setStudioView(false)}
        >
          {T.viewCanvas}
        </button>
        <button
          type="button"
          className={studioView ? "tb-view on" : "tb-view"}
          onClick={() => store().setStudioView(true)}
        >
          {T.viewStory}
          {aiRunning ? <span className="tb-ai-mark" title={T.storyRunning} /> : null}
        </button>
      </div>
      <div className="tb-pill tb-canvas">
        <ProjectTitleField className="project-title" />
        <CanvasList />
        <button
          type="button"
          className="tb-new-canvas"
          title={T.newCanvas}
          onClick={() => store().addCanvas()}
        >
          <Plus size={14} />
          {T.newCanvas}
        </button>
        <SaveIndicator />
      </div>
      <div className="tb-gap" />
      {studioView ? null : <TopPanelArea />}
      <AccountArea />
    </div>
  );
}
