// The inspectors' dropdown: a button and its list of options, walked with the keys, and the
// labelled select row built on it.
import {
  Children,
  isValidElement,
  useEffect,
  useId,
  useRef,
  useState,
  type ReactNode,
} from "react";

export interface DropdownOption {
  value: string;
  label: string;
  disabled?: boolean;
}

/** Options given as `<option>` children: their value, text and disabled flag. */
function childOptions(children: ReactNode): DropdownOption[] {
  const list: DropdownOption[] = [];
  Children.forEach(children, (child) => {
    if (!isValidElement(child) || child.type !== "option") return;
    const props = child.props as { value?: unknown; disabled?: boolean; children?: ReactNode };
    const label = Children.toArray(props.children).join("");
    list.push({
      value: props.value === undefined ? label : String(props.value),
      label,
      disabled: !!props.disabled,
    });
  });
  return list;
}

/**
 * A button showing the chosen option that opens a list box. Arrow Down, Enter or Space opens
 * it; a press outside or Escape closes it; choosing an enabled option writes it and closes.
 */
export function Dropdown({
  name,
  value,
  options,
  disabled,
  onChange,
  children,
}: {
  name: string;
  value: string | null | undefined;
  options?: readonly DropdownOption[];
  disabled?: boolean;
  onChange: (v: string) => void;
  children?: ReactNode;
}) {
  const list = options ?? childOptions(children);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const listbox = useRef<HTMLDivElement | null>(null);
  const listId = useId();
  const chosen = list.find((o) => o.value === value) ?? list[0];
  useEffect(() => {
    if (!open) return;
    const press = (e: Event) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("mousedown", press, true);
    const current = listbox.current?.querySelector<HTMLElement>(
      '[role="option"][aria-selected="true"]',
    );
    current?.focus();
    return () => {
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("mousedown", press, true);
    };
  }, [open]);
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  const choose = (o: DropdownOption) => {
    if (o.disabled) return;
    close();
    if (o.value !== value) onChange(o.value);
  };
  const moveFocus = (delta: number) => {
    const items = Array.from(
      listbox.current?.querySelectorAll<HTMLElement>(
        '[role="option"]:not([aria-disabled="true"])',
      ) ?? [],
    );
    if (!items.length) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    items[(at + delta + items.length) % items.length].focus();
  };
  return (
    <div
      className="inspector-dropdown"
      ref={root}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
    >
      <button
        ref={button}
        type="button"
        className="inspector-dropdown-button"
        aria-label={name}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            setOpen(true);
          }
        }}
        onKeyUp={(e) => {
          // Space clicks on key up; it has opened the list already.
          if (e.key === " ") e.preventDefault();
        }}
      >
        {chosen?.label ?? "请选择"}
      </button>
      {open ? (
        <div
          ref={listbox}
          id={listId}
          className="inspector-dropdown-list"
          role="listbox"
          aria-label={name}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown" || e.key === "ArrowUp") {
              e.preventDefault();
              moveFocus(e.key === "ArrowDown" ? 1 : -1);
            }
          }}
        >
          {list.map((o) => (
            <div
              key={o.value}
              role="option"
              tabIndex={-1}
              aria-selected={o.value === chosen?.value}
              aria-disabled={o.disabled || undefined}
              className={o.value === chosen?.value ? "is-selected" : undefined}
              onClick={() => choose(o)}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  choose(o);
                }
              }}
            >
              {o.label}
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}

export function SelectField({
  label,
  name,
  value,
  options,
  disabled,
  onChange,
}: {
  label: string;
  name: string;
  value: string | null | undefined;
  options: readonly DropdownOption[];
  disabled?: boolean;
  onChange: (v: string) => void;
}) {
  return (
    <div className="inspector-field select-field">
      <span className="inspector-label">{label}</span>
      <Dropdown
        name={name}
        value={value}
        options={options}
        disabled={disabled}
        onChange={onChange}
      />
    </div>
  );
}
