import { ErrorBoundary } from "../shells/ErrorBoundary";
import { FRAME_TEXTS } from "../frameTexts";
import { UpdateToast } from "./UpdateToast";
import { useUpdateToastFlag } from "./updateToastFlag";

/** The update toast in the corner stack, while the frame's flag is raised. */
export function UpdateToastSlot() {
  const open = useUpdateToastFlag((s) => s.open);
  const lower = useUpdateToastFlag((s) => s.lower);
  if (!open) return null;
  return (
    <ErrorBoundary title={FRAME_TEXTS.updateToastFailed}>
      <UpdateToast onClose={lower} />
    </ErrorBoundary>
  );
}
