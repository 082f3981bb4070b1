import { test } from 'node:test';
import assert from 'node:assert/strict';

import { categoryColors } from '../../js/logic/category_colors.js';

// category, light fill, light stroke, dark fill, dark stroke
const TABLE = [
  ['set', '#e2e8f0', '#64748b', '#1e2a3a', '#7a9ab8'],
  ['get', '#dbeafe', '#3b82f6', '#1a2340', '#60a5fa'],
  ['await-input', '#fed7aa', '#f97316', '#3a1c08', '#fb923c'],
  ['if', '#eff6ff', '#93c5fd', '#172036', '#93c5fd'],
  ['for-each', '#ecfdf5', '#6ee7b7', '#0a2018', '#6ee7b7'],
  ['aggregate-list', '#d1fae5', '#10b981', '#0c2418', '#34d399'],
  ['compose-dict', '#e9d5ff', '#a855f7', '#281540', '#c084fc'],
  ['compose-array', '#f3e8ff', '#c084fc', '#1e1030', '#c084fc'],
  ['compound', '#f1f5f9', '#94a3b8', '#1e2028', '#9ca3af'],
  ['weighted_score', '#fef9c3', '#ca8a04', '#2a2200', '#ca8a04'],
  ['priority_classify', '#fff7ed', '#ea580c', '#2a1200', '#ea580c'],
  ['rules_to_tags', '#f0fdf4', '#4ade80', '#0a1f0a', '#4ade80'],
  ['rules_to_objects', '#f0fdf4', '#4ade80', '#0a1f0a', '#4ade80'],
  ['mapping_by_key', '#eff6ff', '#60a5fa', '#0f1d30', '#60a5fa'],
  ['arithmetic', '#fdf4ff', '#d946ef', '#200b26', '#d946ef'],
  ['math_round', '#fdf4ff', '#d946ef', '#200b26', '#d946ef'],
  ['math_clamp', '#fdf4ff', '#d946ef', '#200b26', '#d946ef'],
  ['string_format', '#fefce8', '#a16207', '#201a00', '#a16207'],
  ['string_split', '#fefce8', '#a16207', '#201a00', '#a16207'],
  ['string_join', '#fefce8', '#a16207', '#201a00', '#a16207'],
  ['string_transform', '#fefce8', '#a16207', '#201a00', '#a16207'],
  ['type_cast', '#fefce8', '#a16207', '#201a00', '#a16207'],
  ['array_sort', '#fff1f2', '#f43f5e', '#2a0a10', '#f43f5e'],
  ['array_slice', '#fff1f2', '#f43f5e', '#2a0a10', '#f43f5e'],
  ['array_unique', '#fff1f2', '#f43f5e', '#2a0a10', '#f43f5e'],
  ['array_map', '#fff1f2', '#f43f5e', '#2a0a10', '#f43f5e'],
  ['dict_merge', '#f5f3ff', '#8b5cf6', '#1c1030', '#8b5cf6'],
  ['dict_pick', '#f5f3ff', '#8b5cf6', '#1c1030', '#8b5cf6'],
  ['dict_keys', '#f5f3ff', '#8b5cf6', '#1c1030', '#8b5cf6'],
  ['default_value', '#f8fafc', '#94a3b8', '#1e293b', '#475569'],
  ['let_bindings', '#f8fafc', '#94a3b8', '#1e293b', '#475569'],
  ['switch', '#ecfdf5', '#34d399', '#0a2018', '#34d399'],
  ['repeat', '#fef3c7', '#f59e0b', '#2a1a00', '#f59e0b'],
  ['validate', '#fee2e2', '#ef4444', '#2c0808', '#f87171'],
  ['empty', '#fee2e2', '#ef4444', '#2c0808', '#f87171'],
  ['connect:http_call', '#cffafe', '#06b6d4', '#083344', '#22d3ee'],
  ['connect:file_read', '#cffafe', '#06b6d4', '#083344', '#22d3ee'],
  ['connect:', '#cffafe', '#06b6d4', '#083344', '#22d3ee'],
  ['connect:<img src=x>', '#cffafe', '#06b6d4', '#083344', '#22d3ee'],
  // The fallback: unknown names, near misses, no text at all.
  ['aggregate_sum', '#f8fafc', '#cbd5e1', '#1e293b', '#475569'],
  ['Set', '#f8fafc', '#cbd5e1', '#1e293b', '#475569'],
  ['connect', '#f8fafc', '#cbd5e1', '#1e293b', '#475569'],
  ['', '#f8fafc', '#cbd5e1', '#1e293b', '#475569'],
  ['constructor', '#f8fafc', '#cbd5e1', '#1e293b', '#475569'],
  [null, '#f8fafc', '#cbd5e1', '#1e293b', '#475569'],
];

test('each category has the fill and stroke of its row in both themes', () => {
  for (const [category, lightFill, lightStroke, darkFill, darkStroke] of TABLE) {
    assert.deepEqual(categoryColors(category, 'light'), { fill: lightFill, stroke: lightStroke }, `${category} light`);
    assert.deepEqual(categoryColors(category, 'dark'), { fill: darkFill, stroke: darkStroke }, `${category} dark`);
  }
});

test('a theme other than dark draws the light column', () => {
  assert.deepEqual(categoryColors('set', undefined), categoryColors('set', 'light'));
  assert.deepEqual(categoryColors('set', 'system'), categoryColors('set', 'light'));
});
