// Small DOM helpers shared by the views.

// h('button', {class: 'x', onclick: fn}, 'text', child) builds an element. Attributes whose value
// is false, null or undefined are left out; `on*` functions become listeners; `dataset` and
// `style` objects are merged into the element.
export function h(tag, attrs = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs ?? {})) {
    if (value === false || value === null || value === undefined) continue;
    if (name.startsWith('on') && typeof value === 'function') {
      element.addEventListener(name.slice(2), value);
    } else if (name === 'dataset' || name === 'style') {
      Object.assign(element[name], value);
    } else if (name === 'class') {
      element.className = value;
    } else if (name in element && typeof value !== 'string') {
      element[name] = value;
    } else {
      element.setAttribute(name, value === true ? '' : value);
    }
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(element, child);
    else element.append(child instanceof Node ? child : String(child));
  }
}

export function clear(element) {
  element.replaceChildren();
  return element;
}

export function $(selector, root = document) {
  return root.querySelector(selector);
}

// Typing into a text field: "/" and other shortcuts must not fire there.
export function isTypingTarget(target) {
  if (!(target instanceof Element)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  return !['checkbox', 'radio', 'button', 'submit', 'reset', 'file'].includes(target.type);
}

// Runs `fn` once the caller has stopped calling for `ms` milliseconds.
export function debounce(fn, ms) {
  let timer = 0;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
}

// A decorative picture for empty states, drawn inline so it needs no emoji font.
export function emptyIcon(kind) {
  const shapes = {
    library: '<rect x="6" y="12" width="52" height="36" rx="6"/><path d="M27 22 L41 30 L27 38 Z" fill="currentColor"/><path d="M20 54 H44"/>',
    downloads: '<path d="M32 10 V40"/><path d="M20 29 L32 41 L44 29"/><path d="M12 50 H52"/>',
  };
  const template = document.createElement('template');
  template.innerHTML = `<svg class="empty-icon" viewBox="0 0 64 64" width="64" height="64" fill="none"
    stroke="currentColor" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"
    aria-hidden="true">${shapes[kind]}</svg>`;
  return template.content.firstElementChild;
}
