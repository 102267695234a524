// The storyboard step's tab body in the studio frame; imported once by the editor layout.
import { registerStudioTab } from "../frame/tabRegistry";
import { StoryboardPage } from "./StoryboardPage";

registerStudioTab("storyboard", StoryboardPage);
