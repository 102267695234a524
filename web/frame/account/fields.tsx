import type { HTMLInputTypeAttribute } from "react";
import { cooldownLabel, type CodeCooldown } from "./useCodeCooldown";

interface InputProps {
  label: string;
  name: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
  type?: HTMLInputTypeAttribute;
  autoFocus?: boolean;
  readOnly?: boolean;
}

function FieldInput({ value, onChange, ...rest }: Omit<InputProps, "label">) {
  return (
    <input
      className="acct-input"
      {...rest}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

/** One labelled line of an account form. */
export function TextField({ label, ...input }: InputProps) {
  return (
    <label className="acct-field">
      <span className="acct-label">{label}</span>
      <FieldInput {...input} />
    </label>
  );
}

/** The address a code goes to, with its send button counting down until a resend is allowed. */
export function SendCodeField({
  label,
  canSend,
  cooldown,
  onSend,
  sendText,
  resendText,
  ...input
}: InputProps & {
  canSend: boolean;
  cooldown: CodeCooldown;
  onSend: () => void;
  sendText: string;
  resendText: string;
}) {
  return (
    <label className="acct-field">
      <span className="acct-label">{label}</span>
      <span className="acct-row">
        <FieldInput {...input} />
        <button
          type="button"
          className="acct-send"
          disabled={!canSend || cooldown.left > 0}
          onClick={onSend}
        >
          {cooldownLabel(cooldown.left, cooldown.sent, sendText, resendText)}
        </button>
      </span>
    </label>
  );
}
