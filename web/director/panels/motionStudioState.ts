// What the camera-move workbench keeps while it is mounted (also closed): the export's choices
// and progress, the template chosen with its subject and range, and the route editor's choices.
// A one-click move is its camera's: each camera keeps the move last applied to it, so a change
// of subject or range rebuilds the move of the camera shown and never another camera's points.
import { useState } from "react";
import { messageOf } from "../../frame/messageOf";
import { STUDIO_TEXTS as T } from "../deskTexts";
import type { CameraSnapshot } from "../model/records";
import { saveBlob } from "../saveFile";
import { exportReferenceVideo } from "../viewportServices";

/** The one-click move applied to a camera: the view it was built from and the template. */
export interface MoveRequest {
  snapshot: CameraSnapshot;
  templateId: string;
}

/** The key of a camera's move: camera ids repeat across scenes. */
export const moveKey = (scene: string, cameraId: string) => `${scene}::${cameraId}`;

export function useStudioState() {
  const [exportOpen, setExportOpen] = useState(false);
  const [fps, setFps] = useState(30);
  const [quality, setQuality] = useState("720p");
  const [exporting, setExporting] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [group, setGroup] = useState<"official" | "community">("official");
  const [subjectId, setSubjectId] = useState("");
  const [scale, setScale] = useState(1);
  const [moves, setMoves] = useState<Readonly<Record<string, MoveRequest>>>({});
  const [batch, setBatch] = useState(false);
  const [arrivalText, setArrivalText] = useState("");
  return {
    exportOpen,
    setExportOpen,
    fps,
    setFps,
    quality,
    setQuality,
    exporting,
    setExporting,
    status,
    setStatus,
    group,
    setGroup,
    subjectId,
    setSubjectId,
    scale,
    setScale,
    moves,
    /** Remembers the move applied to the camera of that key. */
    rememberMove: (key: string, move: MoveRequest) => setMoves((all) => ({ ...all, [key]: move })),
    batch,
    setBatch,
    arrivalText,
    setArrivalText,
  };
}
export type StudioState = ReturnType<typeof useStudioState>;

/** Records the camera's path as a reference video and saves it, telling each step on the way. */
export async function exportReference(st: StudioState, cameraName: string) {
  st.setExporting(true);
  st.setStatus(T.recording);
  try {
    const result = await exportReferenceVideo({
      fileName: T.exportFileName(cameraName.trim()),
      fps: st.fps,
      quality: st.quality,
      onProgress: (p) => st.setStatus(T.recordingPercent(p)),
    });
    // the desktop's save dialog may stay open a while: the recording is over by then
    st.setStatus(T.saving);
    const saved = await saveBlob(result.blob, result.fileName, {
      name: "MP4",
      extensions: ["mp4"],
    });
    st.setStatus(saved ? T.downloaded : T.saveCancelled);
  } catch (error) {
    st.setStatus(messageOf(error, T.exportFailed));
  } finally {
    st.setExporting(false);
  }
}
