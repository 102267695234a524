import type { ComponentType } from "react";
import {
  Code,
  FileText,
  Image,
  Info,
  Keyboard,
  List,
  Mail,
  Plug,
  SlidersHorizontal,
  Smartphone,
} from "lucide-react";
import { AgreementsPage } from "../agreements/AgreementsPage";
import { AboutPage } from "../about/AboutPage";
import { RemoteSettingsPage } from "../phone/RemoteSettingsPage";
import { ContactPage } from "./ContactPage";
import { McpPage } from "./McpPage";
import { ShortcutSettingsPage } from "../shortcuts/ShortcutSettingsPage";
import { LogsPage } from "./pageSlots";
import { SystemSettingsPage } from "./SystemSettingsPage";
import { SETTINGS_TEXTS } from "./texts";

export type SettingsPageId = keyof typeof SETTINGS_TEXTS.pages;
type ModelKind = "text" | "media" | "cloud";

export interface SettingsPageDef {
  id: SettingsPageId;
  name: string;
  group: string | null;
  Icon: ComponentType<{ size?: number }>;
  /** Model pages are drawn by the dialog with their provider list. */
  Page: ComponentType | null;
  model?: { kind: ModelKind; description: string };
}

const page = (
  id: SettingsPageId,
  group: string | null,
  Icon: SettingsPageDef["Icon"],
  Page: ComponentType | null,
  model?: SettingsPageDef["model"],
): SettingsPageDef => ({ id, name: SETTINGS_TEXTS.pages[id], group, Icon, Page, model });

export const SETTINGS_PAGES: SettingsPageDef[] = [
  page("system", null, SlidersHorizontal, SystemSettingsPage),
  page("shortcuts", null, Keyboard, ShortcutSettingsPage),
  page("text-model", "模型", FileText, null, {
    kind: "text",
    description: SETTINGS_TEXTS.textModelDesc,
  }),
  page("media-model", "模型", Image, null, {
    kind: "media",
    description: SETTINGS_TEXTS.mediaModelDesc,
  }),
  page("cloud-api", "模型", Code, null, { kind: "cloud", description: SETTINGS_TEXTS.cloudDesc }),
  page("mcp", "通讯", Plug, McpPage),
  page("remote", null, Smartphone, RemoteSettingsPage),
  page("logs", "其他", List, LogsPage),
  page("about", "其他", Info, AboutPage),
  page("agreements", "其他", FileText, AgreementsPage),
  page("contact", "其他", Mail, ContactPage),
];
