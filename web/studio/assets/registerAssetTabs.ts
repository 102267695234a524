// The assets and film tab bodies in the studio frame, registered at boot after the story steps.
import { createElement } from "react";
import { registerStudioTab } from "../frame/tabRegistry";
import { ExtractCharactersBar } from "../story/ExtractCharacters";
import { AssetLibrary } from "./AssetLibrary";
import { FilmPage } from "./FilmPage";
import { LIBRARY_TEXTS as T } from "./libraryTexts";

function AssetsTab() {
  return createElement(AssetLibrary, {
    title: T.tabTitle,
    barExtra: createElement(ExtractCharactersBar),
  });
}

export function registerAssetTabs(): void {
  registerStudioTab("assets", AssetsTab);
  registerStudioTab("film", FilmPage);
}
