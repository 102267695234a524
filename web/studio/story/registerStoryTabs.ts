// The story steps' tab bodies in the studio frame; imported once by the editor layout.
import { registerStudioTab } from "../frame/tabRegistry";
import { CreativeWizard } from "./CreativeWizard";

registerStudioTab("creative", CreativeWizard);
