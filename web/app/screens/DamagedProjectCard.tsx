import type { DamagedProject } from "../../canvas/model/projectOps";
import { useAppStore } from "../../canvas/model/appStore";
import { fsShowInExplorer } from "../../canvas/storage/fileAccess";
import { WordMark } from "./ProjectCard";
import { DAMAGED_CARD_TEXTS as T } from "./viewTexts";
import "./projectCards.css";
import { messageOf } from "../../frame/messageOf";
import { FRAME_TEXTS } from "../../frame/frameTexts";

/**
 * A listed project whose project file cannot be read: shown so that it does not look lost, and
 * opening its folder lets the user see to the file. It never opens in the editor.
 */
export function DamagedProjectCard({
  item,
  onToast,
}: {
  item: DamagedProject;
  onToast: (text: string) => void;
}) {
  const name = item.name || T.unnamed;
  const openFolder = () =>
    void fsShowInExplorer(item.dir).catch((e: unknown) =>
      onToast(messageOf(e, FRAME_TEXTS.unknownReason)),
    );
  return (
    <div
      className="project-card damaged"
      data-damaged-dir={item.dir}
      role="button"
      tabIndex={0}
      title={`${T.openFolder}：${item.dir}\n${item.reason}`}
      onClick={openFolder}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) openFolder();
      }}
    >
      <div className="project-thumb">
        <WordMark className="thumb-mark" />
      </div>
      <div className="project-name" title={name}>
        {name}
      </div>
      <div className="project-meta damaged-mark">{T.mark}</div>
      <button
        type="button"
        className="damaged-forget"
        onClick={(e) => {
          e.stopPropagation();
          useAppStore.getState().forgetDamagedProject(item.dir);
        }}
      >
        {T.forget}
      </button>
    </div>
  );
}
