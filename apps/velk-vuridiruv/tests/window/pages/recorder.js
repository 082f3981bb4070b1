// A listener that keeps each event's name, payload and raw JSON text.
export function recorder(list) {
  return (name) => (payload, raw) => {
    list.push({ name, payload, raw });
  };
}
