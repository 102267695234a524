// The story steps' tab bodies in the studio frame; imported once by the editor layout.
import { registerStudioTab } from "../frame/tabRegistry";
import { CreativeWizard } from "./CreativeWizard";
import { OutlinePage } from "./OutlinePage";
import { ScriptPage } from "./ScriptPage";

registerStudioTab("creative", CreativeWizard);
registerStudioTab("outline", OutlinePage);
registerStudioTab("script", ScriptPage);
