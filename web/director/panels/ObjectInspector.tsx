import { useDirectorStore } from "../store";
import { PANEL_TEXTS as T } from "../deskTexts";
import { withAxis } from "../model/vec";
import { ColourField, InspectorPanel, TextField, TransformFields } from "./fields";

export function PropInspector() {
  const object = useDirectorStore((s) =>
    s.project.objects.find((o) => o.id === s.selectedObjectId),
  );
  if (!object) return null;
  const s = useDirectorStore.getState;
  return (
    <InspectorPanel title={T.propTitle} label={T.propLabel} className="prop-inspector">
      <TextField
        label={T.name}
        name="模型名称"
        value={object.name}
        onChange={(v) => s().updateObjectName(object.id, v)}
      />
      <TransformFields
        transform={object.transform}
        prefix="模型"
        onChange={(key, axis, v) =>
          s().updateObjectTransform(object.id, { [key]: withAxis(object.transform[key], axis, v) })
        }
      />
      <ColourField
        label="颜色"
        name="模型颜色"
        value={object.color || "#ffffff"}
        onChange={(v) => s().updateObjectColor(object.id, v)}
      />
    </InspectorPanel>
  );
}
