// What the page's boot gives node generation (app/seams.ts), for test pages that run nodes:
// the catalogue's answers, the run, the generation card and the node actions.
import { installCatalogue } from "../../ai/boot/installCatalogue";
import { installCard } from "../../ai/run/card/install";
import { installNodeActions } from "../../ai/run/history/install";
import { installRun } from "../../ai/run/install";

export function installGeneration(): void {
  installCatalogue();
  installRun();
  installCard();
  installNodeActions();
}
