// The front end's lint: typescript-eslint's recommended rules and the rules of hooks. Where a
// rule is wrong for one line, that line carries a disable comment that says why.
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import functionLength from "./rules/functionLength.mjs";

// The page's code, tests and their helpers aside: the size limits are for what users run.
const PAGE_CODE = { files: ["**/*.{ts,tsx}"], ignores: ["tests/**", "**/*.test.{ts,tsx}"] };
// Files over 800 lines when the limit came in, with their length then: they may shrink, not grow.
// visualStyles.ts is a table of data and stays whole.
const LONG_FILES = {
  "studio/model/visualStyles.ts": 803,
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "lint/**"] },
  {
    files: ["**/*.{ts,tsx,mjs,js}"],
    extends: [tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // A name left out of a rest copy, or an argument a fake must accept, is unused on purpose.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { ignoreRestSiblings: true, argsIgnorePattern: "^_" },
      ],
      // The folder-name check holds control characters on purpose and says so where it does.
      "no-control-regex": "error",
    },
  },
  {
    ...PAGE_CODE,
    plugins: { kelbo: { rules: { "function-length": functionLength } } },
    rules: {
      "kelbo/function-length": ["error", { max: 150 }],
      "max-lines": ["error", { max: 800, skipBlankLines: false, skipComments: false }],
    },
  },
  ...Object.entries(LONG_FILES).map(([file, lines]) => ({
    files: [file],
    rules: { "max-lines": ["error", { max: lines, skipBlankLines: false, skipComments: false }] },
  })),
);
