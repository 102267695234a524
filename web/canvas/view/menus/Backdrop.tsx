// The transparent layer under an open menu or panel: a click or a right-click on it closes what
// is open (the right-click never shows the browser's own menu).
export function Backdrop({ className, onClose }: { className: string; onClose: () => void }) {
  return (
    <div
      className={className}
      // Usually portalled: React would still hand these to the components behind the opener.
      onClick={(e) => {
        e.stopPropagation();
        onClose();
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onClose();
      }}
    />
  );
}
