// The story steps' tab bodies in the studio frame, registered at boot.
import { registerStudioTab } from "../frame/tabRegistry";
import { CreativeWizard } from "./CreativeWizard";
import { OutlinePage } from "./OutlinePage";
import { ScriptPage } from "./ScriptPage";

export function registerStoryTabs(): void {
  registerStudioTab("creative", CreativeWizard);
  registerStudioTab("outline", OutlinePage);
  registerStudioTab("script", ScriptPage);
}
