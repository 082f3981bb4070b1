// What the diagram, context and inspector tests share: fixture flows, opening
// a flow through the picker, and reading what the diagram shows.

import { readFile } from 'node:fs/promises';
import path from 'node:path';

import { fixturesDir } from './harness.mjs';

// {fileName: text} of the named fixtures under tests/fixtures/diagram/.
export async function diagramFlows(...names) {
  const flows = {};
  for (const name of names) flows[name] = await readFile(path.join(fixturesDir, 'diagram', name), 'utf8');
  return flows;
}

// Chooses the flow file `name` of the flows directory in the picker and waits
// for its picture.
export async function openFlow(session, name) {
  await session.page.selectOption('#flowSelect', path.join(session.flowsDir, name));
  await session.page.waitForSelector('#diagramSection svg.flow-diagram');
}

// Each box as the user sees it: step index, element id, state class, the
// icon and label text, whether it pulses, and its painted fill and stroke.
export function shownBoxes(page) {
  return page.$$eval('#diagramSection .flow-node', (nodes) => nodes.map((node) => {
    const rect = node.querySelector('rect');
    const style = getComputedStyle(rect);
    const state = [...node.classList].find((c) => c.startsWith('flow-node-'))?.slice('flow-node-'.length);
    return {
      index: Number(node.getAttribute('data-step-index')),
      id: node.getAttribute('data-element-id'),
      state,
      text: node.querySelector('text').textContent,
      live: node.classList.contains('step-live-active'),
      fill: style.fill,
      stroke: style.stroke,
    };
  }));
}

// A theme token of the page as computed colour text ("rgb(r, g, b)").
export function tokenColour(page, token) {
  return page.evaluate((name) => {
    const probe = document.createElement('span');
    probe.style.color = `var(--${name})`;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, token);
}

// "#rrggbb" as the browser writes computed colours.
export function rgb(hex) {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}
