import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./frame/frame.css";
import { App } from "./frame/App";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
