// The assets and film tab bodies in the studio frame; imported once by the editor layout, after
// the story steps, so this body of the assets tab is the one shown.
import { createElement } from "react";
import { registerStudioTab } from "../frame/tabRegistry";
import { ExtractCharactersBar } from "../story/ExtractCharacters";
import { AssetLibrary } from "./AssetLibrary";
import { FilmPage } from "./FilmPage";
import { LIBRARY_TEXTS as T } from "./libraryTexts";

export function AssetsTab() {
  return createElement(AssetLibrary, {
    title: T.tabTitle,
    barExtra: createElement(ExtractCharactersBar),
  });
}

registerStudioTab("assets", AssetsTab);
registerStudioTab("film", FilmPage);
