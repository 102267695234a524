// The studio's tab bodies as the page's boot registers them (app/seams.ts), for test pages that
// show the studio.
import { registerAssetTabs } from "../../studio/assets/registerAssetTabs";
import { registerStoryTabs } from "../../studio/story/registerStoryTabs";
import { registerStoryboardTab } from "../../studio/storyboard/registerStoryboardTab";

export function registerStudioTabs(): void {
  registerStoryTabs();
  registerAssetTabs();
  registerStoryboardTab();
}
