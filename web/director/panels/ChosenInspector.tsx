import { useDirectorStore } from "../store";
import { chooseInspector } from "./chooseInspector";
import { SceneInspector } from "./SceneInspector";
import { CameraInspector } from "./CameraInspector";
import { PropInspector } from "./ObjectInspector";
import { CharacterInspector } from "./CharacterInspector";

export function ChosenInspector() {
  const kind = useDirectorStore(chooseInspector);
  switch (kind) {
    case "scene":
      return <SceneInspector />;
    case "camera":
      return <CameraInspector />;
    case "model":
      return <PropInspector />;
    case "character":
      return <CharacterInspector />;
  }
}
