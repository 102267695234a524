import type { ComponentType } from "react";
import type { AppStore } from "../canvas/model/appStore";
import { usePluginStore } from "../ai/pluginStore";
import { FRAME_TEXTS } from "../frame/frameTexts";
import { MessageCenter } from "../frame/messages/MessageCenter";
import { useMessageStore } from "../frame/messages/useMessageStore";
import { AccountDialog } from "../frame/account/AccountDialog";
import { AccountPopover } from "../frame/account/AccountPopover";
import { SettingsDialog } from "../frame/settings/SettingsDialog";
import { RunningHubOverlay } from "../ai/runninghub/RunningHubPanel";
import { AssetPanel } from "../canvas/nodes/AssetPanel";
import { PluginMarket } from "../ai/plugins/PluginMarket";
import { CloudOverlay } from "../ai/comfy/cloud/CloudPanel";

export interface FrameOverlay {
  key: string;
  title: string;
  when: (app: AppStore) => boolean;
  /** Set when the overlay's component exists; each issue that builds one fills it in here. */
  Component: ComponentType | null;
}

// The frame's overlays in mounting order, each inside its own error boundary.
export const FRAME_OVERLAYS: FrameOverlay[] = [
  {
    key: "settings",
    title: FRAME_TEXTS.settingsFailed,
    when: (s) => s.settingsOpen,
    Component: SettingsDialog,
  },
  {
    key: "cloud",
    title: FRAME_TEXTS.cloudFailed,
    when: (s) => s.cloudPanelOpen,
    Component: CloudOverlay,
  },
  {
    key: "runninghub",
    title: FRAME_TEXTS.runninghubFailed,
    when: (s) => s.runninghubPanelOpen,
    Component: RunningHubOverlay,
  },
  {
    key: "assets",
    title: FRAME_TEXTS.assetsFailed,
    when: (s) => s.assetPanelOpen,
    Component: AssetPanel,
  },
  {
    key: "market",
    title: FRAME_TEXTS.marketFailed,
    when: () => usePluginStore.getState().marketOpen,
    Component: PluginMarket,
  },
  {
    key: "messages",
    title: FRAME_TEXTS.messagesFailed,
    when: () => useMessageStore.getState().centerOpen,
    Component: MessageCenter,
  },
  {
    key: "accountDialog",
    title: FRAME_TEXTS.accountDialogFailed,
    when: () => true,
    Component: AccountDialog,
  },
  {
    key: "accountPopover",
    title: FRAME_TEXTS.accountPopoverFailed,
    when: () => true,
    Component: AccountPopover,
  },
];
