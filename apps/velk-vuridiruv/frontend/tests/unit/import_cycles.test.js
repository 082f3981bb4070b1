// The page's modules import each other one way only. A circle of imports
// makes a module's bindings undefined while another module of the circle
// runs its top level, and which one that is depends on who was imported
// first: the page breaks when an unrelated import moves.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const jsRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../js');

function moduleFiles(dir) {
  const files = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) files.push(...moduleFiles(full));
    else if (entry.name.endsWith('.js')) files.push(full);
  }
  return files.sort();
}

// Comments may mention imports; strings and code keep their length.
function withoutComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/(^|[^:\\])\/\/.*$/gm, '$1');
}

// The relative specifiers of the static imports and re-exports of `text`,
// also over several lines, and of dynamic imports with a literal.
function importSpecifiers(text) {
  const code = withoutComments(text);
  const found = [];
  const statements = /(?:^|[;\s])(?:import|export)\s*(?:[\w*{}\s,$]*?\sfrom\s*)?(['"])([^'"]+)\1/g;
  const dynamic = /\bimport\s*\(\s*(['"])([^'"]+)\1\s*\)/g;
  for (const pattern of [statements, dynamic]) {
    for (const match of code.matchAll(pattern)) found.push(match[2]);
  }
  return found.filter((specifier) => specifier.startsWith('.'));
}

function importGraph() {
  const graph = new Map();
  for (const file of moduleFiles(jsRoot)) {
    const targets = importSpecifiers(readFileSync(file, 'utf8')).map((s) => path.resolve(path.dirname(file), s));
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

// Every circle found by a depth-first walk, each as the list of its modules
// relative to js/, the first one repeated at the end.
function importCycles(graph) {
  const cycles = [];
  const done = new Set();
  const onPath = [];
  function visit(file) {
    const at = onPath.indexOf(file);
    if (at >= 0) {
      cycles.push([...onPath.slice(at), file].map((f) => path.relative(jsRoot, f)));
      return;
    }
    if (done.has(file) || !graph.has(file)) return;
    onPath.push(file);
    for (const target of graph.get(file)) visit(target);
    onPath.pop();
    done.add(file);
  }
  for (const file of graph.keys()) visit(file);
  return cycles;
}

describe('imports between the page modules', () => {
  test('the reader finds static, re-exported, multi-line and dynamic imports, and none in comments', () => {
    const text = [
      "import { a } from './a.js';",
      'import {',
      '  b, c,',
      "} from '../b.js';",
      "export { d } from \"./d.js\";",
      "export * from './e.js';",
      "import './f.js';",
      "const g = await import('./g.js');",
      "import * as host from './host.js';",
      "import assert from 'node:assert';",
      "// import { x } from './x.js';",
      "/* import { y } from './y.js'; */",
      "const text = 'import me';",
    ].join('\n');
    assert.deepEqual(importSpecifiers(text), ['./a.js', '../b.js', './d.js', './e.js', './f.js', './host.js', './g.js']);
  });

  test('the walk finds a circle of three and a module importing itself', () => {
    const graph = new Map([
      [path.join(jsRoot, 'a.js'), [path.join(jsRoot, 'b.js')]],
      [path.join(jsRoot, 'b.js'), [path.join(jsRoot, 'c.js')]],
      [path.join(jsRoot, 'c.js'), [path.join(jsRoot, 'a.js')]],
      [path.join(jsRoot, 'd.js'), [path.join(jsRoot, 'd.js'), path.join(jsRoot, 'a.js')]],
    ]);
    assert.deepEqual(importCycles(graph), [['a.js', 'b.js', 'c.js', 'a.js'], ['d.js', 'd.js']]);
  });

  test('no module of the page takes part in a circle of imports', () => {
    const graph = importGraph();
    assert.ok(graph.has(path.join(jsRoot, 'app.js')), 'the page modules were not found');
    const cycles = importCycles(graph);
    assert.deepEqual(cycles.map((cycle) => cycle.join(' → ')), []);
  });
});
