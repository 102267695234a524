// Fit paddings as a fraction of the nodes' size, the way the canvas states them ("padding 0.2":
// the nodes take 1 / 1.2 of the view). This React Flow reads a bare number as pixels, so the
// fraction is given as the share of the view left free on each side, in percent.
export function fitPadding(fraction: number): `${number}%` {
  return `${(50 * fraction) / (1 + fraction)}%`;
}
