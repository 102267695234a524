// The image toolbar's tools: panorama and lighting (not offered yet), repaint where the node's
// model can, the multi-angle view, and the grid split.
import { Aperture, Paintbrush, Rotate3d, SunMedium } from "lucide-react";
import { hasCapability } from "../model/generationSeam";
import type { CanvasNode } from "../model/records";
import { isRemoteRunMode } from "../remoteRun";
import { GridSplit } from "./GridSplit";
import { TOOLBAR_TEXTS as T } from "./toolTexts";
import { Btn } from "./ToolbarButton";

export function ImageTools({
  data,
  outputSrc,
  hasOutput,
  canMultiAngle,
  onOpenRepaint,
  onMultiAngle,
}: {
  data: CanvasNode;
  outputSrc: string;
  hasOutput: boolean;
  /** Whether the multi-angle dialog is installed. */
  canMultiAngle: boolean;
  onOpenRepaint?: () => void;
  onMultiAngle: () => void;
}) {
  const phone = isRemoteRunMode();
  const model = typeof data.params?.model === "string" ? data.params.model : "";
  const canRepaint = hasCapability(model, "repaint");
  return (
    <>
      <Btn label={T.panorama} short={T.panoramaShort} icon={<Aperture size={14} />} disabled />
      <Btn
        label={canRepaint ? T.repaint : T.repaintUnsupported}
        short={canRepaint ? T.repaint : T.repaintUnsupportedShort}
        icon={<Paintbrush size={14} />}
        disabled={!canRepaint || !hasOutput || !onOpenRepaint}
        onClick={() => onOpenRepaint?.()}
      />
      <Btn label={T.lighting} short={T.lightingShort} icon={<SunMedium size={14} />} disabled />
      <Btn
        label={phone ? T.multiAnglePhone : hasOutput ? T.multiAngle : T.multiAngleNoOutput}
        short={phone ? T.multiAnglePhoneShort : T.multiAngle}
        icon={<Rotate3d size={14} />}
        className="fb-multi"
        disabled={!hasOutput || phone || !canMultiAngle}
        onClick={onMultiAngle}
      />
      <GridSplit nodeId={data.id} outputSrc={outputSrc} disabled={!hasOutput} />
    </>
  );
}
