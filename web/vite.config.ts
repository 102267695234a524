import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The same build is served by the program's URL scheme and by resource packs, so every
// reference must be relative ("./assets/...").
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
  },
});
