import { SETTINGS_TEXTS } from "./texts";

export interface SwitchProps {
  on: boolean;
  onToggle: () => void;
  disabled?: boolean;
  dimmed?: boolean;
  title?: string;
  label?: string;
}

export function Switch({ on, onToggle, disabled, dimmed, title, label }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={`set-switch${on ? " on" : ""}${dimmed || disabled ? " dim" : ""}`}
      title={title ?? (on ? SETTINGS_TEXTS.switchOn : SETTINGS_TEXTS.switchOff)}
      disabled={disabled}
      onClick={onToggle}
    >
      <span className="set-switch-knob" />
    </button>
  );
}
