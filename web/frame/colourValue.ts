// What a colour input may show: the browser's colour picker takes only "#rrggbb", so anything
// else the record holds (a name, a short or empty form) shows the caller's own colour instead.
const HEX6 = /^#[0-9a-f]{6}$/i;

export const colourInputValue = (value: string | null | undefined, fallback: string): string =>
  value && HEX6.test(value) ? value : fallback;
