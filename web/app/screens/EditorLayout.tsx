import "./EditorLayout.css";
import { useEffect } from "react";
import { useAppStore } from "../../canvas/model/appStore";
import { isMobileMode } from "../../frame/runMode";
import { StudioPage } from "../../studio/frame/StudioPage";
import { DirectorDesk } from "../../director/DirectorDesk";
import { CanvasZone } from "../../canvas/view/CanvasZone";
import { EditorTopBar } from "./TopBar";
import { installDeskReceiver } from "./deskReceiver";
import { SideNav } from "./SideNav";
import { PhoneActionBar, PhoneTopBar } from "./PhoneShell";

function DirectorZone() {
  return (
    <div className="canvas-zone">
      <DirectorDesk />
    </div>
  );
}

/** The phone's editor: its own top bar, the main area and, unless the director is open, the bottom bar. */
function PhoneEditor() {
  const studio = useAppStore((s) => s.studioView);
  const director = useAppStore((s) => s.directorView);
  // The tap hints of the phone are the frame's: it shows them on every phone screen.
  return (
    <div className="editor m-editor">
      <PhoneTopBar />
      <div className="editor-main">
        {studio ? <StudioPage /> : director ? <DirectorZone /> : <CanvasZone />}
      </div>
      {director ? null : <PhoneActionBar />}
    </div>
  );
}

/**
 * What the editor shows: the phone editor in phone mode; else the top bar above the studio
 * (which wins when both flags are set), the director, or the canvas with its side navigation.
 */
export function EditorLayout() {
  const studio = useAppStore((s) => s.studioView);
  const director = useAppStore((s) => s.directorView);
  // The director's "发送到画布" lands on this editor's canvas.
  useEffect(() => installDeskReceiver(), []);
  if (isMobileMode()) return <PhoneEditor />;
  return (
    <div className="editor">
      <EditorTopBar />
      <div className="editor-main">
        {studio ? (
          <StudioPage />
        ) : director ? (
          <DirectorZone />
        ) : (
          <div className="editor-canvas">
            <CanvasZone />
            <SideNav />
          </div>
        )}
      </div>
    </div>
  );
}
