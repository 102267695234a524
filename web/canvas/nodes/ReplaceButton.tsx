// An uploaded node's replace: another file of the same kind takes the place of its output.
import { useRef } from "react";
import { Repeat } from "lucide-react";
import { useAppStore } from "../model/appStore";
import type { NodeType } from "../model/records";
import { REPLACE_ACCEPT } from "./NodeToolbarRules";
import { TOOLBAR_TEXTS as T } from "./toolTexts";
import { Btn } from "./ToolbarButton";

async function replace(nodeId: string, file: File | undefined): Promise<void> {
  if (!file) return;
  const s = useAppStore.getState();
  try {
    await s.replaceNodeOutput(nodeId, file);
    s.showToast(T.replaced);
  } catch (error) {
    s.showToast((error instanceof Error && error.message) || T.replaceFailed);
  }
}

export function ReplaceButton({ nodeId, type }: { nodeId: string; type: NodeType }) {
  const fileRef = useRef<HTMLInputElement>(null);
  return (
    <>
      <Btn
        label={T.replace[type]}
        icon={<Repeat size={14} />}
        onClick={() => fileRef.current?.click()}
      />
      <input
        ref={fileRef}
        type="file"
        hidden
        accept={REPLACE_ACCEPT[type]}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          void replace(nodeId, file);
        }}
      />
    </>
  );
}
