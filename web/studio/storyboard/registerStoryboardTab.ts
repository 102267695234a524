// The storyboard step's tab body in the studio frame, registered at boot.
import { registerStudioTab } from "../frame/tabRegistry";
import { StoryboardPage } from "./StoryboardPage";

export function registerStoryboardTab(): void {
  registerStudioTab("storyboard", StoryboardPage);
}
