// Fill and stroke of a pending step box by the step's category. The colours
// are written into the picture as literal values (not theme tokens), which is
// why a theme change redraws the diagram.

// [categories, light fill, light stroke, dark fill, dark stroke]
const ROWS = [
  [['set'], '#e2e8f0', '#64748b', '#1e2a3a', '#7a9ab8'],
  [['get'], '#dbeafe', '#3b82f6', '#1a2340', '#60a5fa'],
  [['await-input'], '#fed7aa', '#f97316', '#3a1c08', '#fb923c'],
  [['if'], '#eff6ff', '#93c5fd', '#172036', '#93c5fd'],
  [['for-each'], '#ecfdf5', '#6ee7b7', '#0a2018', '#6ee7b7'],
  [['aggregate-list'], '#d1fae5', '#10b981', '#0c2418', '#34d399'],
  [['compose-dict'], '#e9d5ff', '#a855f7', '#281540', '#c084fc'],
  [['compose-array'], '#f3e8ff', '#c084fc', '#1e1030', '#c084fc'],
  [['compound'], '#f1f5f9', '#94a3b8', '#1e2028', '#9ca3af'],
  [['weighted_score'], '#fef9c3', '#ca8a04', '#2a2200', '#ca8a04'],
  [['priority_classify'], '#fff7ed', '#ea580c', '#2a1200', '#ea580c'],
  [['rules_to_tags', 'rules_to_objects'], '#f0fdf4', '#4ade80', '#0a1f0a', '#4ade80'],
  [['mapping_by_key'], '#eff6ff', '#60a5fa', '#0f1d30', '#60a5fa'],
  [['arithmetic', 'math_round', 'math_clamp'], '#fdf4ff', '#d946ef', '#200b26', '#d946ef'],
  [['string_format', 'string_split', 'string_join', 'string_transform', 'type_cast'],
    '#fefce8', '#a16207', '#201a00', '#a16207'],
  [['array_sort', 'array_slice', 'array_unique', 'array_map'], '#fff1f2', '#f43f5e', '#2a0a10', '#f43f5e'],
  [['dict_merge', 'dict_pick', 'dict_keys'], '#f5f3ff', '#8b5cf6', '#1c1030', '#8b5cf6'],
  [['default_value', 'let_bindings'], '#f8fafc', '#94a3b8', '#1e293b', '#475569'],
  [['switch'], '#ecfdf5', '#34d399', '#0a2018', '#34d399'],
  [['repeat'], '#fef3c7', '#f59e0b', '#2a1a00', '#f59e0b'],
  [['validate', 'empty'], '#fee2e2', '#ef4444', '#2c0808', '#f87171'],
];

const CONNECTOR = ['#cffafe', '#06b6d4', '#083344', '#22d3ee'];
const FALLBACK = ['#f8fafc', '#cbd5e1', '#1e293b', '#475569'];

const TABLE = new Map();
for (const [names, ...colours] of ROWS) {
  for (const name of names) TABLE.set(name, colours);
}

// `{fill, stroke}` of `category` in `theme` ("dark", anything else is light).
// Every "connect:..." category shares the connector colours; an unknown
// category (or one that is no text) takes the fallback.
export function categoryColors(category, theme) {
  let colours = FALLBACK;
  if (typeof category === 'string') {
    if (category.startsWith('connect:')) colours = CONNECTOR;
    else if (TABLE.has(category)) colours = TABLE.get(category);
  }
  const dark = theme === 'dark';
  return dark ? { fill: colours[2], stroke: colours[3] } : { fill: colours[0], stroke: colours[1] };
}
