// A test page for the popover: one button at the top of the window and one at its foot, each
// opening a panel of two fields, and a text box elsewhere to press outside them.
import { StrictMode, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { Popover, popoverTriggerProps } from "../../../frame/shells/Popover";

function Opener({ name, style }: { name: string; style: React.CSSProperties }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement | null>(null);
  const id = `${name}-panel`;
  return (
    <>
      <button
        ref={button}
        type="button"
        style={{ position: "absolute", ...style }}
        onClick={() => setOpen(!open)}
        {...popoverTriggerProps(id, open)}
      >
        {name}
      </button>
      {open ? (
        <Popover
          id={id}
          anchor={button.current}
          onClose={() => setOpen(false)}
          role="group"
          label={`${name} panel`}
        >
          <div style={{ width: 220, height: 160, background: "#ddd", padding: 8 }}>
            <input aria-label={`${name} first`} />
            <input aria-label={`${name} second`} />
          </div>
        </Popover>
      ) : null}
    </>
  );
}

createRoot(document.body.appendChild(document.createElement("div"))).render(
  <StrictMode>
    <Opener name="top" style={{ top: 10, left: 10 }} />
    <Opener name="foot" style={{ bottom: 10, right: 10 }} />
    <textarea aria-label="elsewhere" style={{ position: "absolute", top: 300, left: 400 }} />
  </StrictMode>,
);
