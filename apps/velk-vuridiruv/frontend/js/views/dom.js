// Small helpers for building the page's DOM. Data never becomes markup:
// texts go in through textContent, attributes through setAttribute.

export function byId(id) {
  return document.getElementById(id);
}

// An element with attributes (null and false leave one out) and children
// (texts become text nodes).
export function el(tag, attributes = {}, children = []) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === null || value === undefined || value === false) continue;
    if (name === 'text') node.textContent = String(value);
    else node.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(typeof child === 'string' ? document.createTextNode(child) : child);
  }
  return node;
}
