// A test page of the shared button styles: every variant once live and once disabled, as the
// page's own style sheets draw them.
import "../../../frame/frame.css";
import "../../../ai/run/panel/panel.css";

const VARIANTS = [
  "ui-btn",
  "ui-btn ui-btn-primary",
  "ui-btn ui-btn-danger",
  "icon-btn",
  "gs-icon-btn",
];

for (const cls of VARIANTS) {
  for (const disabled of [false, true]) {
    const b = document.createElement("button");
    b.className = cls;
    b.textContent = "开始出图";
    b.disabled = disabled;
    b.dataset.variant = cls;
    b.dataset.state = disabled ? "disabled" : "live";
    document.body.appendChild(b);
  }
}
document.body.dataset.ready = "1";
