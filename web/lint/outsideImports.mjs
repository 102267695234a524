// The check of the page's modules as the real-program tests and the benchmarks name them
// (`npm run lint:outside`, part of `make test-lint`). Those live outside web/, where neither the
// type check nor knip looks, and they reach the page in three ways: import and export lines in
// template strings that a test bundles with the page's vite (`${web("canvas/model/records")}`,
// `${ROOT}/web/…`), the benchmarks' own TypeScript pages and probes, and whole files handed to
// the bundler by path ("web/tests/fakes/fakeServer.ts"). A module moved or a name made local
// broke them only when the full real-program run or the benchmarks ran; here every module such a
// line names is resolved as the page's TypeScript resolves it (the lint's compiler API, the
// page's compiler options), every name it takes is looked for among what that module exports,
// and every such path is looked for, in a few seconds and without a build.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import ts from "typescript";

// The repository: this one, or the one given with `--root <folder>` (the check's own test).
const rootArg = process.argv.indexOf("--root");
const ROOT =
  rootArg > 0
    ? resolve(process.argv[rootArg + 1])
    : resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const WEB = join(ROOT, "web");
// Where the outside places live, and which of their files name the page's modules.
const PLACES = [
  { dir: "tests/e2e", ext: /\.mjs$/ },
  { dir: "bench", ext: /\.(mjs|ts|tsx)$/, skip: ["out"] },
  { dir: "web/tests/bench", ext: /\.tsx?$/ },
];

// A file named as node takes it: a package's file without its ".js", a folder by its index.
const nodeFinds = (path) => {
  try {
    createRequire(import.meta.url).resolve(path);
    return true;
  } catch {
    return existsSync(path);
  }
};
const shown = (file) => relative(ROOT, file).split(sep).join("/");

function filesOf(dir, ext, skip = []) {
  const found = [];
  if (!existsSync(join(ROOT, dir))) return [];
  for (const entry of readdirSync(join(ROOT, dir), { withFileTypes: true })) {
    const path = join(ROOT, dir, entry.name);
    if (entry.isDirectory()) {
      if (!skip.includes(entry.name) && entry.name !== "node_modules") {
        found.push(...filesOf(join(dir, entry.name), ext));
      }
    } else if (ext.test(entry.name)) found.push(path);
  }
  return found.sort();
}

/**
 * What a template's substitution stands for, when it is one of the ways these files name the
 * repository or the page: `web("x")` (tests/e2e/pageBundle.mjs), `ROOT`, `WEB`; else undefined.
 */
function substitution(expr) {
  if (ts.isIdentifier(expr))
    return expr.text === "ROOT" ? ROOT : expr.text === "WEB" ? WEB : undefined;
  if (
    ts.isCallExpression(expr) &&
    ts.isIdentifier(expr.expression) &&
    expr.expression.text === "web" &&
    expr.arguments.length === 1 &&
    ts.isStringLiteralLike(expr.arguments[0])
  ) {
    return join(WEB, expr.arguments[0].text);
  }
  return undefined;
}

// An import or export line of a bundle's entry: `import { a } from "…"`, `export * from "…"`,
// `import x, { y } from "…"`, `import "…"`; the line's text, the names it takes, the path.
const MODULE_LINE =
  /\b(?:(?:import|export)\s+(?:type\s+)?(?:\*(?:\s+as\s+[\w$]+)?|\{[^}]*\}|[\w$]+(?:\s*,\s*(?:\{[^}]*\}|\*\s+as\s+[\w$]+))?)\s*from\s*|import\s*)"([^"]*)"/g;
const UNKNOWN = "\u0000";
// A line of the generated entry per statement, so that each maps back to the script's line.
const oneLine = (statement) =>
  statement
    .replace(/\/\*[\s\S]*?\*\//g, " ")
    .replace(/\/\/[^\n]*/g, " ")
    .replace(/\s+/g, " ");

/**
 * The import and export lines in one script's template strings, with the line of the script
 * each stands on and the module path they name made absolute.
 */
function templateLines(file, source) {
  const lines = [];
  const problems = [];
  const lineOf = (pos) => source.getLineAndCharacterOfPosition(pos).line + 1;
  const visit = (node) => {
    if (ts.isNoSubstitutionTemplateLiteral(node) || ts.isTemplateExpression(node)) {
      // The template's text with each substitution in place, and where each part starts.
      const parts = ts.isTemplateExpression(node)
        ? [
            { text: node.head.text, pos: node.head.getStart(source) + 1 },
            ...node.templateSpans.flatMap((span) => [
              {
                text: substitution(span.expression) ?? UNKNOWN,
                pos: span.expression.getStart(source),
              },
              { text: span.literal.text, pos: span.literal.getStart(source) + 1 },
            ]),
          ]
        : [{ text: node.text, pos: node.getStart(source) + 1 }];
      const text = parts.map((p) => p.text).join("");
      const posAt = (offset) => {
        let at = 0;
        for (const part of parts) {
          if (offset < at + part.text.length)
            return part.pos + (part.text === UNKNOWN ? 0 : offset - at);
          at += part.text.length;
        }
        return node.getStart(source);
      };
      for (const match of text.matchAll(MODULE_LINE)) {
        const line = lineOf(posAt(match.index));
        const path = match[1];
        if (path.includes(UNKNOWN)) {
          problems.push(
            `${shown(file)}:${line}: cannot tell which module "${match[0].replaceAll(UNKNOWN, "${…}")}" names; ` +
              'write its path as ${web("…")} or ${ROOT}/…',
          );
        } else if (path.startsWith("/")) {
          lines.push({ line, statement: match[0], path });
        }
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return { lines, problems };
}

/** The page's files that a script hands to the bundler whole, by their path from the repository. */
function wholeFiles(file, source) {
  const named = [];
  const visit = (node) => {
    if (
      ts.isStringLiteralLike(node) &&
      /^web\/(?!node_modules\/|dist\/).+\.(tsx?|html)$/.test(node.text)
    ) {
      named.push({
        line: source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1,
        path: node.text,
      });
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return named;
}

// What a check of names needs, and no more: the page's own modules, without the language's
// library or any package's types (the lines checked name the page's modules; a package they name
// need only be there), so that the whole graph is read in a second or two.
function pageOptions() {
  const configFile = join(WEB, "tsconfig.json");
  const { config, error } = ts.readConfigFile(configFile, ts.sys.readFile);
  if (error) throw new Error(ts.flattenDiagnosticMessageText(error.messageText, "\n"));
  const { options } = ts.parseJsonConfigFileContent(config, ts.sys, WEB, undefined, configFile);
  // The entries name their modules as vite takes them (with ".tsx" where a bench page does).
  return { ...options, allowImportingTsExtensions: true, noLib: true, types: [] };
}

const isBare = (specifier) => !specifier.startsWith(".") && !specifier.startsWith("/");
// Modules the type checker does not read (styles, pictures): they need only be there.
const NOT_SCRIPT = /\.(css|svg|png|jpe?g|json|html|wasm)(\?.*)?$/;

/** Each place in one file that names a module by path: the specifier and the names it takes. */
function moduleUses(file) {
  const uses = [];
  const visit = (node) => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier) {
      const names = [];
      if (ts.isImportDeclaration(node)) {
        const clause = node.importClause;
        if (clause?.name) names.push({ name: "default", at: clause.name });
        if (clause?.namedBindings && ts.isNamedImports(clause.namedBindings)) {
          for (const el of clause.namedBindings.elements)
            names.push({ name: (el.propertyName ?? el.name).text, at: el });
        }
      } else if (node.exportClause && ts.isNamedExports(node.exportClause)) {
        // The bundler keeps a re-export it cannot tell is a type's, and then finds no such value.
        for (const el of node.exportClause.elements) {
          names.push({
            name: (el.propertyName ?? el.name).text,
            at: el,
            value: !node.isTypeOnly && !el.isTypeOnly,
          });
        }
      }
      uses.push({ specifier: node.moduleSpecifier, names });
    } else if (
      ts.isCallExpression(node) &&
      node.expression.kind === ts.SyntaxKind.ImportKeyword &&
      node.arguments.length > 0 &&
      ts.isStringLiteralLike(node.arguments[0])
    ) {
      // `const { a, b } = await import("…")`: the names taken apart from the module.
      const names = [];
      const declaration = ts.isAwaitExpression(node.parent) ? node.parent.parent : undefined;
      if (
        declaration &&
        ts.isVariableDeclaration(declaration) &&
        ts.isObjectBindingPattern(declaration.name)
      ) {
        for (const el of declaration.name.elements) {
          const key = el.propertyName ?? el.name;
          if (ts.isIdentifier(key)) names.push({ name: key.text, at: el });
        }
      }
      uses.push({ specifier: node.arguments[0], names });
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return uses;
}

function main() {
  const started = performance.now();
  const problems = [];
  const virtual = new Map(); // entry file -> { text, origin: script, lines: [script's line per line] }
  const benchSources = [];
  for (const { dir, ext, skip } of PLACES) {
    for (const file of filesOf(dir, ext, skip)) {
      const text = readFileSync(file, "utf8");
      if (!file.endsWith(".mjs")) {
        benchSources.push(file);
        continue;
      }
      const source = ts.createSourceFile(
        file,
        text,
        ts.ScriptTarget.Latest,
        true,
        ts.ScriptKind.JS,
      );
      for (const { line, path } of wholeFiles(file, source)) {
        if (!existsSync(join(ROOT, path))) problems.push(`${shown(file)}:${line}: no file ${path}`);
      }
      const found = templateLines(file, source);
      problems.push(...found.problems);
      const checked = [];
      for (const entry of found.lines) {
        // A package's own file is not the page's: it need only be there.
        if (entry.path.split("/").includes("node_modules")) {
          if (!nodeFinds(entry.path))
            problems.push(`${shown(file)}:${entry.line}: no file ${shown(entry.path)}`);
        } else checked.push(entry);
      }
      if (checked.length > 0) {
        // Beside the script, so that its lines read as the script's own would.
        virtual.set(`${file}.outside-entry.ts`, {
          origin: file,
          text: checked.map((e) => oneLine(e.statement)).join(";\n") + ";\n",
          lines: checked.map((e) => e.line),
        });
      }
    }
  }

  const options = pageOptions();
  const host = ts.createCompilerHost(options, true);
  const { getSourceFile, fileExists, readFile } = host;
  host.fileExists = (f) => virtual.has(f) || fileExists.call(host, f);
  host.readFile = (f) => virtual.get(f)?.text ?? readFile.call(host, f);
  host.getSourceFile = (f, ...rest) =>
    virtual.has(f)
      ? ts.createSourceFile(f, virtual.get(f).text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS)
      : getSourceFile.call(host, f, ...rest);
  // Packages are not followed (see pageOptions).
  host.resolveModuleNameLiterals = (literals, containingFile, redirected, opts) =>
    literals.map(({ text }) =>
      isBare(text)
        ? { resolvedModule: undefined }
        : ts.resolveModuleName(text, containingFile, opts, host, undefined, redirected),
    );
  const program = ts.createProgram({
    rootNames: [...virtual.keys(), ...benchSources],
    options,
    host,
  });
  const checker = program.getTypeChecker();
  // What an export stands for at run time (an alias the checker cannot follow counts as a value).
  const isValue = (symbol) => {
    const target = symbol.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(symbol) : symbol;
    return (target.flags & ts.SymbolFlags.Value) !== 0;
  };

  for (const file of program.getRootFileNames().map((f) => program.getSourceFile(f))) {
    const entry = virtual.get(file.fileName);
    const from = entry ? entry.origin : file.fileName;
    const where = (node) => {
      const { line } = file.getLineAndCharacterOfPosition(node.getStart(file));
      return entry
        ? `${shown(entry.origin)}:${entry.lines[line]}`
        : `${shown(file.fileName)}:${line + 1}`;
    };
    for (const { specifier, names } of moduleUses(file)) {
      const text = specifier.text;
      if (isBare(text)) continue;
      const target = text.startsWith("/") ? text : resolve(dirname(from), text);
      const module = shown(target);
      if (NOT_SCRIPT.test(text) || target.split(sep).includes("node_modules")) {
        if (!nodeFinds(target.replace(/\?.*$/, "")))
          problems.push(`${where(specifier)}: no file ${module}`);
        continue;
      }
      if (!ts.resolveModuleName(text, from, options, host).resolvedModule) {
        problems.push(`${where(specifier)}: no module ${module}`);
        continue;
      }
      // A file without imports or exports is a script: it exports nothing.
      const symbol = checker.getSymbolAtLocation(specifier);
      const exported = new Map(
        symbol ? checker.getExportsOfModule(symbol).map((s) => [s.name, s]) : [],
      );
      for (const { name, at, value } of names) {
        const found = exported.get(name);
        if (!found) problems.push(`${where(at)}: ${module} does not export "${name}"`);
        else if (value && !isValue(found)) {
          problems.push(
            `${where(at)}: ${module} exports "${name}" only as a type: re-export it as "type ${name}"`,
          );
        }
      }
    }
  }

  const seconds = ((performance.now() - started) / 1000).toFixed(1);
  const lines = [...virtual.values()].reduce((n, e) => n + e.lines.length, 0);
  if (problems.length > 0) {
    console.error(
      `outside imports: ${problems.length} line(s) in tests/e2e or bench name what the page does not have:\n` +
        problems.map((p) => `  ${p}`).join("\n") +
        "\nName the module the export lives in now, or export the name again (with /** @public */ " +
        "where only these places use it).",
    );
    process.exit(1);
  }
  console.log(
    `outside imports: the ${lines} bundle lines and ${benchSources.length} bench sources in tests/e2e and ` +
      `bench name only what the page has (${seconds} s)`,
  );
}

main();
